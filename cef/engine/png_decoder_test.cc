/*
 * Checks the PNG decoder against files the test helper builds byte by byte: every row filter with
 * RGB and RGBA input, cropping to size limits, alpha passed through unchanged, and rejection of
 * malformed input with a reason. Each decoded bitmap is compared with what ExpectedBgra rebuilds
 * from the same random pixels. A last test covers DecodeBase64 with and without padding.
 */
#include "cef/engine/png_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "cef/engine/png_test_util.h"

namespace cef_engine {
namespace {

using test::EncodePng;
using test::RandomPixels;

// The BGRA the decoder must produce from RGB(A) pixels.
std::vector<uint8_t> ExpectedBgra(int w, int h, int channels, const std::vector<uint8_t>& px,
                                  int out_w, int out_h) {
  // Walks only the top-left out_w by out_h pixels but steps through the source with its full width
  // w; each pixel becomes B, G, R, A, with alpha 255 for three channels, so RGB {10, 20, 30} gives
  // {30, 20, 10, 255}.
  std::vector<uint8_t> out;
  for (int y = 0; y < out_h; ++y) {
    for (int x = 0; x < out_w; ++x) {
      const uint8_t* p = px.data() + (static_cast<size_t>(y) * w + x) * channels;
      out.insert(out.end(), {p[2], p[1], p[0], channels == 4 ? p[3] : uint8_t{255}});
    }
  }
  (void)h;
  return out;
}

TEST(PngDecoderTest, EveryFilterAndBothColourTypesDecodeExactly) {
  struct Case {
    int channels;
    std::vector<int> filters;
  } cases[] = {
      {4, {0}}, {4, {1}}, {4, {2}}, {4, {3}}, {4, {4}}, {4, {0, 1, 2, 3, 4}},
      {3, {0}}, {3, {1}}, {3, {2}}, {3, {3}}, {3, {4}}, {3, {4, 3, 2, 1, 0}},
  };
  PngDecoder decoder;
  for (const Case& c : cases) {
    const int w = 37, h = 23;
    std::vector<uint8_t> px = RandomPixels(w, h, c.channels, 7u + c.filters[0]);
    std::vector<uint8_t> png = EncodePng(w, h, c.channels, px, c.filters);
    Bitmap out;
    // Limits of 10000 by 10000 are far above 37 by 23, so the whole image must come back
    // uncropped.
    ASSERT_TRUE(decoder.Decode(png.data(), png.size(), 10000, 10000, &out)) << decoder.error();
    EXPECT_EQ(out.width, w);
    EXPECT_EQ(out.height, h);
    EXPECT_EQ(out.pixels, ExpectedBgra(w, h, c.channels, px, w, h))
        << "channels " << c.channels << " filter " << c.filters[0];
  }
}

TEST(PngDecoderTest, CropsToTheTopLeftCorner) {
  const int w = 20, h = 9;
  std::vector<uint8_t> px = RandomPixels(w, h, 4, 3);
  std::vector<uint8_t> png = EncodePng(w, h, 4, px, {4, 1, 3});
  PngDecoder decoder;
  Bitmap out;
  // Limits of 13 by 5 on a 20 by 9 image must keep only the first 13 columns of the first 5 rows.
  ASSERT_TRUE(decoder.Decode(png.data(), png.size(), 13, 5, &out)) << decoder.error();
  EXPECT_EQ(out.width, 13);
  EXPECT_EQ(out.height, 5);
  EXPECT_EQ(out.pixels, ExpectedBgra(w, h, 4, px, 13, 5));
}

TEST(PngDecoderTest, PremultipliedValuesPassThroughAsBgra) {
  // Half-transparent blue as the engine writes it: R 0, G 0, B 0x80, A 0x80.
  std::vector<uint8_t> px = {0x00, 0x00, 0x80, 0x80};
  std::vector<uint8_t> png = EncodePng(1, 1, 4, px, {0});
  PngDecoder decoder;
  Bitmap out;
  ASSERT_TRUE(decoder.Decode(png.data(), png.size(), 1, 1, &out));
  // Red and blue swap places while 0x80 stays as it is in blue and alpha, so the decoder must not
  // divide colour by alpha.
  EXPECT_EQ(out.pixels, (std::vector<uint8_t>{0x80, 0x00, 0x00, 0x80}));
}

TEST(PngDecoderTest, MalformedInputFailsWithAReason) {
  std::vector<uint8_t> good = EncodePng(8, 8, 4, RandomPixels(8, 8, 4, 1), {2});
  std::vector<uint8_t> bad_filter = good;
  {
    // A filter byte of 5 in the first row: re-encode raw data by hand.
    std::vector<uint8_t> px = RandomPixels(8, 8, 4, 1);
    // The filter list {5} repeats for every row, so all eight rows carry the byte 5, over data the
    // helper predicted with Paeth.
    bad_filter = EncodePng(8, 8, 4, px, {5});
  }
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<uint8_t> corrupt = good;
  // Flipping every bit of the middle byte, which lies in the compressed data, breaks that chunk's
  // CRC and its deflate stream.
  corrupt[good.size() / 2] ^= 0xFF;
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"not png", {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
      {"truncated", truncated},
      {"corrupt", corrupt},
      {"bad filter", bad_filter},
      {"16 bit", EncodePng(2, 2, 4, RandomPixels(2, 2, 4, 2), {0}, 1000, 16)},
      {"interlaced", EncodePng(2, 2, 4, RandomPixels(2, 2, 4, 2), {0}, 1000, 8, 1)},
  };
  PngDecoder decoder;
  for (const Case& c : cases) {
    Bitmap out;
    EXPECT_FALSE(decoder.Decode(c.data.data(), c.data.size(), 100, 100, &out)) << c.name;
    EXPECT_FALSE(decoder.error().empty()) << c.name;
  }
  // The decoder is still usable afterwards.
  Bitmap out;
  // The 100 by 100 limits cover the 8 by 8 image, so success here shows the earlier failures left
  // no state behind.
  EXPECT_TRUE(decoder.Decode(good.data(), good.size(), 100, 100, &out));
}

TEST(Base64Test, DecodesWithAndWithoutPadding) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {{"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"},
               {"Zm9vYg", "foob"}, {"+/8=", "\xFB\xFF"}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(DecodeBase64(c.in.data(), c.in.size(), &out)) << c.in;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.in;
  }
  std::vector<uint8_t> out;
  EXPECT_FALSE(DecodeBase64("Zm9*", 4, &out));
  EXPECT_FALSE(DecodeBase64("Z", 1, &out));
}

}  // namespace
}  // namespace cef_engine
