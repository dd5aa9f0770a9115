// PNG writing, read back with libpng.
#include "host/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ipc/base/platform/process.h"

namespace host {
namespace {

// Decodes a PNG to RGBA with libpng; empty on failure.
std::vector<uint8_t> DecodeRgba(const std::vector<uint8_t>& png, int* width, int* height) {
  // The format is set only after begin_read, so finish_read converts whatever the PNG holds to
  // RGBA. PNG_IMAGE_SIZE then sizes the buffer for that format.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return {};
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgba;
}

TEST(PngWriterTest, PremultipliedBgraBecomesStraightRgba) {
  struct Case {
    uint8_t bgra[4];
    uint8_t rgba[4];
  } cases[] = {
      {{0x10, 0x20, 0x30, 0xff}, {0x30, 0x20, 0x10, 0xff}},  // opaque: exact, swapped
      {{0, 0, 0, 0}, {0, 0, 0, 0}},                          // transparent
      {{9, 9, 9, 0}, {0, 0, 0, 0}},                          // bad input, no colour
      {{0x40, 0x00, 0x80, 0x80}, {0xff, 0x00, 0x80, 0x80}},  // half: doubled, rounded
      {{0x01, 0x02, 0x03, 0x04}, {0xbf, 0x80, 0x40, 0x04}},
      {{0xff, 0xff, 0xff, 0x80}, {0xff, 0xff, 0xff, 0x80}},  // over-bright clamps
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> rgba = BgraPremultipliedToRgba(c.bgra, 1);
    EXPECT_EQ(rgba, std::vector<uint8_t>(c.rgba, c.rgba + 4))
        << int(c.bgra[0]) << "," << int(c.bgra[1]) << "," << int(c.bgra[2]) << "," << int(c.bgra[3]);
  }
}

TEST(PngWriterTest, EncodedPixelsReadBackByteForByte) {
  const int width = 5, height = 3;
  std::vector<uint8_t> rgba(width * height * 4);
  // The byte values wrap modulo 256 and vary across every channel, alpha included, so a lossless
  // round trip has to keep each byte of straight RGBA.
  for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 37 + 11);
  std::vector<uint8_t> png;
  std::string error;
  ASSERT_TRUE(EncodePng(width, height, rgba.data(), &png, &error)) << error;
  ASSERT_GT(png.size(), 8u);
  // The first eight bytes must be the standard PNG signature.
  EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
            (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}));
  int w = 0, h = 0;
  EXPECT_EQ(DecodeRgba(png, &w, &h), rgba);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, height);
  // A zero width is refused before libpng is called.
  EXPECT_FALSE(EncodePng(0, 3, rgba.data(), &png, &error));
}

TEST(PngWriterTest, WritesTheSurfaceToAFile) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() /
      ("png_writer_test_" + std::to_string(ipcbase::platform::CurrentProcessId()) + ".png");
  // 2 x 1: opaque blue, half-transparent red (premultiplied).
  const uint8_t bgra[] = {0xff, 0x00, 0x00, 0xff, 0x00, 0x00, 0x80, 0x80};
  std::string error;
  ASSERT_TRUE(WriteSurfacePng(path, 2, 1, bgra, &error)) << error;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.close();
  std::filesystem::remove(path);
  int w = 0, h = 0;
  EXPECT_EQ(DecodeRgba(png, &w, &h),
            (std::vector<uint8_t>{0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x80}));
  // The directory does not exist, so the stream never opens, and the error message names the path.
  EXPECT_FALSE(WriteSurfacePng("/nonexistent-dir/x.png", 2, 1, bgra, &error));
  EXPECT_EQ(error, "cannot write /nonexistent-dir/x.png");
}

}  // namespace
}  // namespace host
