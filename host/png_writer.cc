/*
 * Turns a surface's premultiplied BGRA pixels into a PNG, in three steps: BgraPremultipliedToRgba
 * makes straight-alpha RGBA, EncodePng hands that buffer to libpng's simplified write API, and
 * WriteSurfacePng runs both and then stores the bytes in a file.
 */
#include "host/png_writer.h"

#include <png.h>

#include <algorithm>
#include <fstream>

namespace host {

std::vector<uint8_t> BgraPremultipliedToRgba(const uint8_t* bgra, size_t pixel_count) {
  std::vector<uint8_t> rgba(pixel_count * 4);
  for (size_t i = 0; i < pixel_count; ++i) {
    const uint8_t* in = bgra + i * 4;
    uint8_t* out = rgba.data() + i * 4;
    const unsigned alpha = in[3];
    // The vector starts zero-filled, so skipping a zero-alpha pixel leaves it 0, 0, 0, 0 whatever
    // colour bytes it carried, and it also avoids dividing by zero.
    if (alpha == 0) continue;  // stays 0, 0, 0, 0
    auto straight = [alpha](unsigned c) {
      // Adding alpha / 2 rounds to nearest. For example, c = 64 with alpha = 128 gives (16320 +
      // 64) / 128 = 128. A colour above its alpha, which is invalid premultiplied input, would
      // come out past 255, so it is clamped.
      return static_cast<uint8_t>(std::min(255u, (c * 255 + alpha / 2) / alpha));
    };
    // The source order is B, G, R, A, so the red output reads in[2] and the blue output reads
    // in[0].
    out[0] = straight(in[2]);
    out[1] = straight(in[1]);
    out[2] = straight(in[0]);
    out[3] = static_cast<uint8_t>(alpha);
  }
  return rgba;
}

bool EncodePng(int width, int height, const uint8_t* rgba, std::vector<uint8_t>* png,
               std::string* error) {
  // This check comes before libpng, so an empty or negative size never reaches it and rgba is
  // never read.
  if (width <= 0 || height <= 0) {
    *error = "no pixels to encode";
    return false;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  const png_int_32 stride = width * 4;
  // The first call sizes the buffer, the second fills it.
  png_alloc_size_t size = 0;
  if (png_image_write_to_memory(&image, nullptr, &size, 0, rgba, stride, nullptr)) {
    png->resize(size);
    if (png_image_write_to_memory(&image, png->data(), &size, 0, rgba, stride, nullptr)) {
      // The second call writes back the exact encoded length, which can be smaller than the
      // estimate from the first call, so the buffer is trimmed to it.
      png->resize(size);
      return true;
    }
  }
  *error = std::string("libpng: ") + image.message;
  png_image_free(&image);
  return false;
}

bool WriteSurfacePng(const std::filesystem::path& path, int width, int height,
                     const uint8_t* bgra_premultiplied, std::string* error) {
  const std::vector<uint8_t> rgba = BgraPremultipliedToRgba(
      bgra_premultiplied, static_cast<size_t>(std::max(width, 0)) * std::max(height, 0));
  std::vector<uint8_t> png;
  if (!EncodePng(width, height, rgba.data(), &png, error)) return false;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  file.close();
  // This check runs after close, so it catches a file that could not be opened (the write then
  // fails) as well as a failed write or close.
  if (!file) {
    *error = "cannot write " + path.string();
    return false;
  }
  return true;
}

}  // namespace host
