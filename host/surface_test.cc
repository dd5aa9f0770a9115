// The host's surface against a real mapping, written as the sub-process
// writes it: opened by name from a second region.
#include "host/surface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ipc/base/platform/process.h"
#include "ipc/base/platform/shared_memory.h"
#include "ipc/base/utf_string_conversions.h"

namespace host {
namespace {

// The process id and a per-process counter keep names unique across concurrent test processes and
// across repeated calls in one test.
std::string UniqueName(const char* what) {
  static int counter = 0;
  return "host_surface_test." + std::to_string(ipcbase::platform::CurrentProcessId()) + "." +
         std::to_string(counter++) + "." + what;
}

// Each size gives the 32768 counter bytes plus 4 bytes per pixel, or 0 when a side is not
// positive; 1920 x 1080 gives 8,294,400 + 32768.
TEST(SurfaceTest, MappingBytesAreTheCountersAndTheView) {
  struct Case {
    int width, height;
    size_t bytes;
  } cases[] = {
      {1, 1, 32768 + 4},     {800, 600, 32768 + 800 * 600 * 4}, {0, 10, 0},
      {10, 0, 0},            {-1, 10, 0},                       {10, -1, 0},
      {1920, 1080, 32768 + 1920 * 1080 * 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Surface::MappingBytes(c.width, c.height), c.bytes) << c.width << "x" << c.height;
  }
}

TEST(SurfaceTest, ReadsCountersAndPixelsTheOtherSideWrote) {
  const std::string name = UniqueName("layout");
  auto surface = Surface::Create(name, 3, 2);
  ASSERT_TRUE(surface);
  EXPECT_EQ(surface->name(), name);
  EXPECT_EQ(surface->pixel_bytes(), 24u);

  // A second region opened by the same name stands for the sub-process, mapped at the full 32768 +
  // 3 * 2 * 4 bytes.
  auto other = ipcbase::platform::SharedMemoryRegion::Open(ipcbase::ASCIIToUTF16(name), false);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->Map(32768 + 24));
  auto* bytes = static_cast<uint8_t*>(other->memory());
  // Counters 0, 1 and the last one, little-endian.
  bytes[0] = 0x01;
  bytes[1] = 0x02;
  bytes[2] = 0xff;
  bytes[3] = 0xff;
  // Bytes 32766 and 32767 hold the last counter, index kMaxCounters - 1 = 16383.
  bytes[32766] = 0x34;
  bytes[32767] = 0x12;
  // Pixel (2, 1) is the sixth: B, G, R, A.
  const uint8_t pixel[4] = {0x10, 0x20, 0x30, 0x40};
  // Pixel (2, 1) of a 3-wide view starts at (1 * 3 + 2) * 4 = 20 bytes past the counter area.
  std::memcpy(bytes + 32768 + (1 * 3 + 2) * 4, pixel, 4);

  EXPECT_EQ(surface->Counter(0), 0x0201);
  EXPECT_EQ(surface->Counter(1), 0xffff);
  EXPECT_EQ(surface->Counter(Surface::kMaxCounters - 1), 0x1234);
  EXPECT_EQ(surface->Counter(Surface::kMaxCounters), 0);  // beyond the area
  // Counter 2 was never written, so it reads 0 from the zero-filled mapping.
  EXPECT_EQ(surface->ReadCounters(3), (std::vector<uint16_t>{0x0201, 0xffff, 0}));
  // Asking for 100000 counters returns only the 16384 the area holds.
  EXPECT_EQ(surface->ReadCounters(100000).size(), Surface::kMaxCounters);

  // The bytes 10, 20, 30, 40 pack with the first in the low byte, giving 0x40302010.
  EXPECT_EQ(surface->PixelAt(2, 1), 0x40302010u);
  EXPECT_EQ(surface->PixelAt(0, 0), 0u);
  // x = 3 equals the width, so it lies just outside the view.
  EXPECT_EQ(surface->PixelAt(3, 1), 0u);
  EXPECT_EQ(surface->PixelAt(-1, 0), 0u);
  EXPECT_EQ(surface->PixelAt(0, 2), 0u);
  std::vector<uint8_t> copy = surface->CopyPixels();
  ASSERT_EQ(copy.size(), 24u);
  // The copy holds the written pixel at the same offset, 20.
  EXPECT_EQ(std::memcmp(copy.data() + 20, pixel, 4), 0);
}

TEST(SurfaceTest, RefusesATakenNameAndABadSize) {
  const std::string name = UniqueName("taken");
  auto first = Surface::Create(name, 4, 4);
  ASSERT_TRUE(first);
  // A second surface under a name that is still in use fails to be created.
  EXPECT_FALSE(Surface::Create(name, 4, 4));
  EXPECT_FALSE(Surface::Create(UniqueName("empty"), 0, 4));
}

TEST(SurfaceTest, TileGridCoversTheViewRowByRow) {
  // A 100-wide view with 64-pixel tiles ends in a 36-wide column, and both tiles are cut to the
  // 50-pixel height.
  EXPECT_EQ(MakeTileGrid(100, 50, 64).tiles,
            (std::vector<TileRect>{{0, 0, 64, 50}, {64, 0, 36, 50}}));
  EXPECT_EQ(MakeTileGrid(128, 128, 64).tiles,
            (std::vector<TileRect>{{0, 0, 64, 64}, {64, 0, 64, 64}, {0, 64, 64, 64},
                                   {64, 64, 64, 64}}));
  EXPECT_EQ(MakeTileGrid(5, 5, 100).tiles, (std::vector<TileRect>{{0, 0, 5, 5}}));
  EXPECT_TRUE(MakeTileGrid(0, 5, 4).tiles.empty());
  EXPECT_TRUE(MakeTileGrid(5, 5, 0).tiles.empty());
  EXPECT_EQ(TileGridCount(1920, 1080, 16), 8160u);
  EXPECT_EQ(MakeTileGrid(1920, 1080, 16).tiles.size(), 8160u);
  // The last tile starts at 119 * 16 = 1904 and 67 * 16 = 1072 and is only 8 high, since 1080 is
  // not a multiple of 16.
  EXPECT_EQ(MakeTileGrid(1920, 1080, 16).tiles.back(), (TileRect{1904, 1072, 16, 8}));
  EXPECT_EQ(TileGridCount(-1, 5, 4), 0u);
}

TEST(SurfaceTest, CountsPaintedTiles) {
  EXPECT_EQ(CountPainted({}), 0u);
  // Three of these are nonzero, 65535 among them.
  EXPECT_EQ(CountPainted({0, 1, 0, 65535, 2}), 3u);
}

}  // namespace
}  // namespace host
