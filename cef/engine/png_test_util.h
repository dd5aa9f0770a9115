// Test helper: PNG files made here, byte by byte, so that the decoder and
// the frame pipeline can be fed any filter, chunking or malformation.
#ifndef CEF_ENGINE_PNG_TEST_UTIL_H_
#define CEF_ENGINE_PNG_TEST_UTIL_H_

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace cef_engine::test {

// Writes v most significant byte first, as PNG stores its integers, so 37 becomes 00 00 00 25.
inline void PutBE32(std::vector<uint8_t>* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

// The length counts only the data, while the CRC covers the four type letters and the data, which
// is why both are joined in one buffer before the CRC is taken.
inline void PutChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  PutBE32(out, static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  out->insert(out->end(), typed.begin(), typed.end());
  PutBE32(out, libdeflate_crc32(0, typed.data(), typed.size()));
}

// Picks the neighbour, left (a), above (b) or upper-left (c), closest to a + b - c, ties going to
// a, then b; for a 10, b 20, c 15 the estimate is 15, so c wins.
inline int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

// A PNG of 8-bit RGB (channels 3) or RGBA (4) pixels, row y filtered with
// filters[y % filters.size()], the IDAT stream split into chunks of
// idat_chunk bytes.
inline std::vector<uint8_t> EncodePng(int w, int h, int channels, const std::vector<uint8_t>& px,
                               const std::vector<int>& filters, size_t idat_chunk = 1000,
                               uint8_t depth = 8, uint8_t interlace = 0) {
  const size_t stride = static_cast<size_t>(w) * channels;
  std::vector<uint8_t> raw;
  std::vector<uint8_t> zero(stride, 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = px.data() + y * stride;
    // Prediction uses the unfiltered pixels of the previous row and a row of zeros above the first
    // row; a and c are 0 for the bytes of the first pixel.
    const uint8_t* prev = y ? px.data() + (y - 1) * stride : zero.data();
    int f = filters[static_cast<size_t>(y) % filters.size()];
    raw.push_back(static_cast<uint8_t>(f));
    for (size_t i = 0; i < stride; ++i) {
      int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
      int b = prev[i];
      int c = i >= static_cast<size_t>(channels) ? prev[i - channels] : 0;
      // Any filter above 3 is predicted with Paeth while its own number is still written, which
      // lets tests store invalid filter bytes over well-formed data; the cast below wraps the
      // difference modulo 256.
      int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : Paeth(a, b, c);
      raw.push_back(static_cast<uint8_t>(row[i] - pred));
    }
  }
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<uint8_t> z(libdeflate_zlib_compress_bound(c, raw.size()));
  z.resize(libdeflate_zlib_compress(c, raw.data(), raw.size(), z.data(), z.size()));
  libdeflate_free_compressor(c);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  PutBE32(&ihdr, static_cast<uint32_t>(w));
  PutBE32(&ihdr, static_cast<uint32_t>(h));
  // Colour type 6 is RGBA and 2 is RGB; depth and interlace go only into the header, while the
  // data always has the 8-bit, non-interlaced layout.
  ihdr.insert(ihdr.end(), {depth, static_cast<uint8_t>(channels == 4 ? 6 : 2), 0, 0, interlace});
  PutChunk(&png, "IHDR", ihdr);
  // The last IDAT chunk carries the remainder, for example chunks of 1000, 1000 and 350 bytes for
  // 2350 bytes of compressed data.
  for (size_t off = 0; off < z.size(); off += idat_chunk) {
    PutChunk(&png, "IDAT",
             std::vector<uint8_t>(z.begin() + off, z.begin() + std::min(z.size(), off + idat_chunk)));
  }
  PutChunk(&png, "IEND", {});
  return png;
}

inline std::vector<uint8_t> RandomPixels(int w, int h, int channels, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * channels);
  for (auto& v : px) v = static_cast<uint8_t>(rng());
  return px;
}

}  // namespace cef_engine::test

#endif  // CEF_ENGINE_PNG_TEST_UTIL_H_
