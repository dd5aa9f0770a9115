/*
 * Tests PaintSurface by playing the host. Each test creates a named shared mapping, attaches a
 * surface to it by name, and drives OnPopupShow, OnPopupSize and OnPaint with Frames. It then
 * reads the counters and pixels back byte by byte. The results are compared with expectations
 * built independently: ExpectedPixels copies one pixel at a time, and ReferenceHits counts in 64
 * bits. The cases cover the mapping layout, which tiles a dirty rectangle counts, counter wrap,
 * paint stride, dropped paints, Attach and Close, the tile cap, and the popup's placement,
 * drawing, hiding and buffers.
 */
#include "browser/paint_surface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <random>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ipc/base/platform/process.h"
#include "ipc/base/platform/shared_memory.h"
#include "ipc/base/utf_string_conversions.h"

namespace vemo {
namespace {

using ipcbase::platform::SharedMemoryRegion;
using Rects = CefRenderHandler::RectList;

// Written as a literal rather than taken from PaintSurface::kCounterAreaBytes, so a changed
// constant in the surface makes the layout checks fail instead of following it.
constexpr size_t kPixelOffset = 32768;

// Combines the process id with a process-wide atomic count, so each mapping or deliberately
// missing name in one run is distinct, and test processes running side by side do not open each
// other's mappings.
std::string UniqueName(const char* what) {
  static std::atomic<int> counter{0};
  return "vemo_surface_test_" + std::to_string(ipcbase::platform::CurrentProcessId()) + "_" +
         std::to_string(counter.fetch_add(1)) + "_" + what;
}

// A frame of width x height BGRA pixels whose bytes differ by position and
// by `tag`, so that a pixel copied to the wrong place shows.
struct Frame {
  // Each byte is tag + 7x + 13y + 59c, wrapping mod 256. With tag 1, pixel (2, 1) holds 28, 87,
  // 146, 205; the four channels of a pixel always differ, so a channel swap shows.
  Frame(int w, int h, uint8_t tag) : width(w), height(h), bytes(size_t(w) * h * 4) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          bytes[(size_t(y) * w + x) * 4 + c] = uint8_t(tag + x * 7 + y * 13 + c * 59);
  }
  // Stride width * 4 with no bounds check, so callers keep x and y inside the frame. For example,
  // (2, 1) in a 16-wide frame starts at byte (16 + 2) * 4 = 72.
  const uint8_t* pixel(int x, int y) const { return &bytes[(size_t(y) * width + x) * 4]; }
  int width, height;
  std::vector<uint8_t> bytes;
};

// The host's side: creates the mapping (sized for the view unless told
// otherwise) and reads it byte by byte.
class HostMapping {
 public:
  // `bytes` of 0 means a mapping sized for the view by MappingBytes. An explicit size builds the
  // too-small mappings of the Attach failure cases.
  HostMapping(int width, int height, size_t bytes = 0)
      : name_(UniqueName("surface")), width_(width), height_(height) {
    if (bytes == 0) bytes = PaintSurface::MappingBytes(width, height);
    region_ = SharedMemoryRegion::Create(ipcbase::UTF8ToUTF16(name_), bytes);
  }
  // Create yields null when the region cannot be made; every test asserts ok() before touching
  // bytes().
  bool ok() const { return region_ != nullptr; }
  const std::string& name() const { return name_; }
  uint8_t* bytes() const { return static_cast<uint8_t*>(region_->memory()); }
  size_t size() const { return region_->mapped_size(); }

  // Counter i, read as the host reads it: two bytes, little-endian.
  uint16_t counter(size_t i) const { return uint16_t(bytes()[2 * i] | bytes()[2 * i + 1] << 8); }
  // Writes the low byte first, as the host reads it, so a test can preload counters near the wrap
  // point.
  void set_counter(size_t i, uint16_t value) {
    bytes()[2 * i] = uint8_t(value & 0xFF);
    bytes()[2 * i + 1] = uint8_t(value >> 8);
  }
  std::vector<uint16_t> counters(size_t n) const {
    std::vector<uint16_t> out;
    for (size_t i = 0; i < n; ++i) out.push_back(counter(i));
    return out;
  }
  // Copies only width * height * 4 bytes from kPixelOffset, so page rounding past the pixel area
  // never enters a comparison.
  std::vector<uint8_t> pixels() const {
    return std::vector<uint8_t>(bytes() + kPixelOffset,
                                bytes() + kPixelOffset + size_t(width_) * height_ * 4);
  }

 private:
  std::string name_;
  int width_, height_;
  std::unique_ptr<SharedMemoryRegion> region_;
};

// What the host expects to find in the pixel area: starts as zeros and
// takes pixels one at a time (deliberately not the way the surface copies).
class ExpectedPixels {
 public:
  // Starts as zeros to match the freshly created mapping, whose unwritten pixels the tests expect
  // to read as zero.
  ExpectedPixels(int width, int height) : width_(width), bytes_(size_t(width) * height * 4) {}
  void Put(int x, int y, const uint8_t* pixel) {
    std::memcpy(&bytes_[(size_t(y) * width_ + x) * 4], pixel, 4);
  }
  // No clipping: `r` must lie inside both the frame and the view.
  void CopyRect(const Frame& frame, const CefRect& r) {
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) Put(x, y, frame.pixel(x, y));
  }
  // The popup's pixel (px, py) drawn at view position (x0 + px, y0 + py).
  void CopyPopup(const Frame& popup, int x0, int y0, int w, int h) {
    // `w` and `h` may be smaller than the popup to model clipping; popup.pixel still steps by the
    // popup frame's own width.
    for (int py = 0; py < h; ++py)
      for (int px = 0; px < w; ++px) Put(x0 + px, y0 + py, popup.pixel(px, py));
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  int width_;
  std::vector<uint8_t> bytes_;
};

// Lays tiles out row by row, left to right. A view that is not a multiple of `tile` gets edge
// tiles reaching past it: Grid(10, 6, 5) gives four tiles, and its bottom row spans y 5..9 in a
// view of height 6.
std::vector<TileRect> Grid(int width, int height, int tile) {
  std::vector<TileRect> tiles;
  for (int y = 0; y < height; y += tile)
    for (int x = 0; x < width; x += tile) tiles.push_back({x, y, tile, tile});
  return tiles;
}

// Tiles of an 8 x 8 view in an order of the host's choosing: tile 0 top left,
// 1 bottom right, 2 top right, 3 bottom left.
std::vector<TileRect> ShuffledQuadrants() {
  // The list order differs from the position order, so a counter written by tile position instead
  // of list index shows up as a wrong count.
  return {{0, 0, 4, 4}, {4, 4, 4, 4}, {4, 0, 4, 4}, {0, 4, 4, 4}};
}

// The mapping is 32768 + 16 * 8 * 4 = 33280 bytes. One full paint over two 8 x 8 tiles moves
// counters 0 and 1 to 1, and no other counter byte is written.
TEST(PaintSurfaceTest, MappingIsCountersThenTheViewsPixelsByteForByte) {
  HostMapping host(16, 8);
  ASSERT_TRUE(host.ok());
  ASSERT_EQ(host.size(), 32768u + 16 * 8 * 4);
  PaintSurface surface;
  ASSERT_TRUE(surface.Attach(host.name(), 16, 8, Grid(16, 8, 8)));
  EXPECT_TRUE(surface.mapped());
  EXPECT_EQ(surface.width(), 16);
  EXPECT_EQ(surface.height(), 8);
  EXPECT_EQ(surface.tiles().size(), 2u);

  Frame frame(16, 8, 1);
  surface.OnPaint(PET_VIEW, {CefRect(0, 0, 16, 8)}, frame.bytes.data(), 16, 8);

  EXPECT_EQ(host.pixels(), frame.bytes);
  const uint8_t expected_counters[] = {0x01, 0x00, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(host.bytes(), expected_counters, 4), 0);
  // Starts at byte 4 because the two counters in use occupy bytes 0 to 3.
  for (size_t i = 4; i < kPixelOffset; ++i) ASSERT_EQ(host.bytes()[i], 0) << "byte " << i;
}

struct CounterCase {
  const char* name;
  Rects dirty;
  std::vector<uint16_t> counters;  // after one paint, from all zeros
};

TEST(PaintSurfaceTest, EachDirtyRectangleCountsOnceForEveryTileItIntersects) {
  // Rectangles end exclusive, so {0, 0, 4, 4} stops before tile 2's column 4. {3, 3, 2, 2} covers
  // pixels 3..4 on both axes and so reaches all four quadrants. {6, -3, 10, 5} clipped to the 8 x
  // 8 paint is x 6..7, y 0..1, inside tile 2 only. Duplicate rectangles each count.
  const CounterCase cases[] = {
      {"one rectangle over tiles 0 and 3", {{0, 0, 4, 8}}, {1, 0, 0, 1}},
      {"two rectangles inside tile 2", {{4, 0, 2, 2}, {6, 2, 2, 2}}, {0, 0, 2, 0}},
      {"right edge on a tile's left edge", {{0, 0, 4, 4}}, {1, 0, 0, 0}},
      {"bottom edge on a tile's top edge", {{4, 1, 4, 3}}, {0, 0, 1, 0}},
      {"one pixel at the corner of four tiles", {{3, 3, 2, 2}}, {1, 1, 1, 1}},
      {"a rectangle of height 0", {{0, 0, 8, 0}}, {0, 0, 0, 0}},
      {"the whole view twice", {{0, 0, 8, 8}, {0, 0, 8, 8}}, {2, 2, 2, 2}},
      {"partly outside the paint: clipped", {{6, -3, 10, 5}}, {0, 0, 1, 0}},
      {"wholly outside the paint", {{8, 0, 4, 4}, {-4, -4, 4, 4}}, {0, 0, 0, 0}},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    HostMapping host(8, 8);
    ASSERT_TRUE(host.ok());
    PaintSurface surface;
    ASSERT_TRUE(surface.Attach(host.name(), 8, 8, ShuffledQuadrants()));
    Frame frame(8, 8, 3);
    surface.OnPaint(PET_VIEW, c.dirty, frame.bytes.data(), 8, 8);

    EXPECT_EQ(host.counters(4), c.counters);
    ExpectedPixels expected(8, 8);
    // Clips each rectangle to the 8 x 8 paint, as the surface does; a height-0 rectangle adds no
    // pixel.
    for (const CefRect& r : c.dirty) {
      for (int y = std::max(r.y, 0); y < std::min(r.y + r.height, 8); ++y)
        for (int x = std::max(r.x, 0); x < std::min(r.x + r.width, 8); ++x)
          expected.Put(x, y, frame.pixel(x, y));
    }
    EXPECT_EQ(host.pixels(), expected.bytes());
  }
}

TEST(PaintSurfaceTest, CountersAreLittleEndianAndWrapFrom65535ToZero) {
  HostMapping host(8, 8);
  ASSERT_TRUE(host.ok());
  PaintSurface surface;
  ASSERT_TRUE(surface.Attach(host.name(), 8, 8, ShuffledQuadrants()));
  host.set_counter(0, 65535);
  host.set_counter(1, 0x12FF);
  host.set_counter(2, 65534);
  Frame frame(8, 8, 5);
  surface.OnPaint(PET_VIEW, {CefRect(0, 0, 8, 8), CefRect(4, 0, 4, 4)}, frame.bytes.data(), 8,
                  8);
  // The whole view hits every tile once, and {4, 0, 4, 4} hits tile 2 again. Counter 0: 65535 + 1
  // wraps to 0. Counter 1: 0x12FF + 1 = 0x1300, stored 00 13, which shows the carry into the high
  // byte. Counter 2: 65534 + 2 wraps to 0. Counter 3: 0 + 1.
  const uint8_t expected[] = {0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(std::memcmp(host.bytes(), expected, sizeof(expected)), 0);
}

TEST(PaintSurfaceTest, RowsOfANarrowerPaintLandAtTheViewsStride) {
  HostMapping host(10, 6);
  ASSERT_TRUE(host.ok());
  PaintSurface surface;
  ASSERT_TRUE(surface.Attach(host.name(), 10, 6, Grid(10, 6, 5)));
  // The paint's stride is 7 * 4 = 28 bytes while the view's is 40, so pixel (x, y) must move from
  // paint offset (7y + x) * 4 to view offset (10y + x) * 4.
  Frame frame(7, 5, 9);  // mid-resize: smaller than the view
  const Rects dirty = {CefRect(1, 1, 5, 3), CefRect(0, 4, 7, 1)};
  surface.OnPaint(PET_VIEW, dirty, frame.bytes.data(), 7, 5);

  ExpectedPixels expected(10, 6);
  for (const CefRect& r : dirty) expected.CopyRect(frame, r);
  EXPECT_EQ(host.pixels(), expected.bytes());
  // Both rectangles span x from 0 or 1 up to 5 or 6 and stay above y 5, so they touch tiles 0 and
  // 1 (column 5 and up) and nothing of the bottom row.
  EXPECT_EQ(host.counters(4), (std::vector<uint16_t>{2, 2, 0, 0}));
}

TEST(PaintSurfaceTest, PaintsThatCannotBeCompositedChangeNothing) {
  struct Case {
    const char* name;
    cef_paint_element_type_t type;
    Rects dirty;
    int width, height;
    bool null_buffer;
  };
  const Case cases[] = {
      {"an empty dirty list", PET_VIEW, {}, 8, 8, false},
      {"wider than the view", PET_VIEW, {{0, 0, 4, 4}}, 9, 8, false},
      {"taller than the view", PET_VIEW, {{0, 0, 4, 4}}, 8, 9, false},
      {"width 0", PET_VIEW, {{0, 0, 4, 4}}, 0, 8, false},
      {"no buffer", PET_VIEW, {{0, 0, 4, 4}}, 8, 8, true},
      {"a popup paint with no popup", PET_POPUP, {{0, 0, 4, 4}}, 8, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostMapping host(8, 8);
    ASSERT_TRUE(host.ok());
    PaintSurface surface;
    ASSERT_TRUE(surface.Attach(host.name(), 8, 8, ShuffledQuadrants()));
    // Nine by nine, so the wider and taller cases still pass a buffer at least as large as the
    // width x height they claim.
    Frame frame(9, 9, 1);
    surface.OnPaint(c.type, c.dirty, c.null_buffer ? nullptr : frame.bytes.data(), c.width,
                    c.height);
    EXPECT_EQ(host.counters(4), (std::vector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(host.pixels(), std::vector<uint8_t>(8 * 8 * 4, 0));
  }
}

TEST(PaintSurfaceTest, AfterCloseNothingIsPaintedUntilTheNextAttach) {
  HostMapping host(8, 8);
  ASSERT_TRUE(host.ok());
  PaintSurface surface;
  ASSERT_TRUE(surface.Attach(host.name(), 8, 8, ShuffledQuadrants()));
  surface.Close();
  EXPECT_FALSE(surface.mapped());
  Frame frame(8, 8, 2);
  surface.OnPaint(PET_VIEW, {CefRect(0, 0, 8, 8)}, frame.bytes.data(), 8, 8);
  EXPECT_EQ(host.counters(4), (std::vector<uint16_t>{0, 0, 0, 0}));
  EXPECT_EQ(host.pixels(), std::vector<uint8_t>(8 * 8 * 4, 0));

  // The host still holds the region after Close, so the same name opens again and the full paint
  // moves every quadrant once.
  ASSERT_TRUE(surface.Attach(host.name(), 8, 8, ShuffledQuadrants()));  // same name again
  surface.OnPaint(PET_VIEW, {CefRect(0, 0, 8, 8)}, frame.bytes.data(), 8, 8);
  EXPECT_EQ(host.counters(4), (std::vector<uint16_t>{1, 1, 1, 1}));
  EXPECT_EQ(host.pixels(), frame.bytes);
}

TEST(PaintSurfaceTest, AttachToANewMappingPaintsAtTheNewSizeWithTheNewTiles) {
  HostMapping small(8, 8);
  HostMapping large(12, 4);
  ASSERT_TRUE(small.ok() && large.ok());
  PaintSurface surface;
  ASSERT_TRUE(surface.Attach(small.name(), 8, 8, ShuffledQuadrants()));
  ASSERT_TRUE(surface.Attach(large.name(), 12, 4, Grid(12, 4, 4)));
  // Grid(12, 4, 4) yields three tiles, so counters(4) below reads a fourth counter that no tile
  // owns and must stay 0.
  EXPECT_EQ(surface.tiles().size(), 3u);

  Frame frame(12, 4, 4);
  surface.OnPaint(PET_VIEW, {CefRect(0, 0, 12, 4)}, frame.bytes.data(), 12, 4);
  EXPECT_EQ(large.pixels(), frame.bytes);
  EXPECT_EQ(large.counters(4), (std::vector<uint16_t>{1, 1, 1, 0}));
  EXPECT_EQ(small.counters(4), (std::vector<uint16_t>{0, 0, 0, 0}));
}

TEST(PaintSurfaceTest, AMissingOrTooSmallMappingLeavesTheSurfaceUnmapped) {
  struct Case {
    const char* name;
    size_t host_bytes;  // 0: no mapping at all
    int width, height;
  };
  const Case cases[] = {
      {"no such mapping", 0, 8, 8},
      // (A page short: a Windows section is mapped in whole pages.)
      {"a page short of the view", 32768 + 8 * 8 * 4 - 4096, 8, 8},
      {"only the counters", 32768, 8, 8},
      {"a negative size", 32768 + 8 * 8 * 4, -8, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HostMapping> host;
    // When no host mapping is made, this name is never created, so Attach opens a name that does
    // not exist.
    std::string name = UniqueName("missing");
    if (c.host_bytes != 0) {
      host = std::make_unique<HostMapping>(8, 8, c.host_bytes);
      ASSERT_TRUE(host->ok());
      name = host->name();
    }
    PaintSurface surface;
    EXPECT_FALSE(surface.Attach(name, c.width, c.height, ShuffledQuadrants()));
    EXPECT_FALSE(surface.mapped());
    EXPECT_EQ(surface.width(), c.width);  // the size is kept for the view rect
    Frame frame(8, 8, 1);
    surface.OnPaint(PET_VIEW, {CefRect(0, 0, 8, 8)}, frame.bytes.data(), 8, 8);  // dropped
    // Only cases with a real mapping can show that the dropped paint moved no counter.
    if (host) {
      EXPECT_EQ(host->counters(4), (std::vector<uint16_t>{0, 0, 0, 0}));
    }
  }
}

TEST(PaintSurfaceTest, OnlyTheFirst16384TilesAreCounted) {
  HostMapping host(4, 4);
  ASSERT_TRUE(host.ok());
  // Every tile covers the whole view, so each counted tile moves on one full paint. Tiles past
  // kMaxCounters would sit at byte 32768 and beyond, which is the pixel area.
  std::vector<TileRect> tiles(PaintSurface::kMaxCounters + 100, TileRect{0, 0, 4, 4});
  PaintSurface surface;
  ASSERT_TRUE(surface.Attach(host.name(), 4, 4, tiles));
  EXPECT_EQ(surface.tiles().size(), tiles.size());
  Frame frame(4, 4, 6);
  surface.OnPaint(PET_VIEW, {CefRect(0, 0, 4, 4)}, frame.bytes.data(), 4, 4);

  for (size_t i = 0; i < PaintSurface::kMaxCounters; ++i) ASSERT_EQ(host.counter(i), 1) << i;
  EXPECT_EQ(host.pixels(), frame.bytes);  // no counter spilled into the pixels
}

// Reference count: how many of `rects`, clipped to a w x h paint, tile t
// intersects, edges in 64 bits.
uint16_t ReferenceHits(const TileRect& t, const Rects& rects, int w, int h) {
  uint16_t hits = 0;
  for (const CefRect& r : rects) {
    const int64_t left = std::max<int64_t>({r.x, 0, t.x});
    const int64_t top = std::max<int64_t>({r.y, 0, t.y});
    const int64_t right = std::min<int64_t>({int64_t{r.x} + r.width, w, int64_t{t.x} + t.width});
    const int64_t bottom =
        std::min<int64_t>({int64_t{r.y} + r.height, h, int64_t{t.y} + t.height});
    if (left < right && top < bottom) ++hits;
  }
  return hits;
}

TEST(PaintSurfaceTest, ManyTilesInAnyOrderAndExtremeTilesCountExactly) {
  constexpr int kW = 40, kH = 24;
  // 240 tiles of 2 x 2, plus five overlapping tiles at y 0, 5, 10, 15, 20 and five extreme ones,
  // gives 250 tiles; shuffled, they leave list order far from row order.
  std::vector<TileRect> tiles = Grid(kW, kH, 2);  // 240 tiles
  for (int y = 0; y < kH; y += 5) tiles.push_back({y, y, 3, 7});  // overlapping extras
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  tiles.push_back({0, 0, kMax, kMax});        // the whole view and far beyond
  tiles.push_back({kMin, kMin, kMax, kMax});  // ends at (-1, -1)
  // Its right edge, 2 * kMax, exists only in 64 bits.
  tiles.push_back({kMax, 0, kMax, 1});        // starts past any view
  tiles.push_back({-5, -5, 6, 6});            // just the pixel (0, 0)
  tiles.push_back({10, 10, 0, 5});            // empty
  // A fixed seed makes the shuffled order the same on every run with one standard library.
  std::mt19937 random(7);
  std::shuffle(tiles.begin(), tiles.end(), random);

  // {17, -3, 2, 2} spans y -3..-2, so clipping leaves it empty and it counts for no tile. {-10,
  // 12, 100, 1} clips to row 12 across the whole width.
  const Rects paints[] = {
      {CefRect(0, 0, 1, 1)},
      {CefRect(3, 5, 7, 2), CefRect(30, 20, 10, 4), CefRect(39, 0, 1, 24)},
      {CefRect(0, 0, kW, kH)},
      {CefRect(-10, 12, 100, 1), CefRect(17, -3, 2, 2)},
  };
  HostMapping host(kW, kH);
  ASSERT_TRUE(host.ok());
  PaintSurface surface;
  ASSERT_TRUE(surface.Attach(host.name(), kW, kH, tiles));
  std::vector<uint16_t> expected(tiles.size(), 0);
  Frame frame(kW, kH, 8);
  for (const Rects& dirty : paints) {
    surface.OnPaint(PET_VIEW, dirty, frame.bytes.data(), kW, kH);
    // Expected counts accumulate across the four paints, as the counters do, since nothing resets
    // them between paints.
    for (size_t i = 0; i < tiles.size(); ++i) expected[i] += ReferenceHits(tiles[i], dirty, kW, kH);
    for (size_t i = 0; i < tiles.size(); ++i) {
      ASSERT_EQ(host.counter(i), expected[i])
          << "tile " << i << " (" << tiles[i].x << ", " << tiles[i].y << ", " << tiles[i].width
          << ", " << tiles[i].height << ")";
    }
  }
}

// Popups.

struct PlacementCase {
  const char* name;
  CefRect reported;
  CefRect placed;
};

TEST(PaintSurfaceTest, APopupIsMovedIntoTheViewWithItsSizeUnchanged) {
  // In a 1000 x 300 view, x is pulled back to 1000 - 100 = 900 and y to 300 - 200 = 100. A popup
  // larger than the view on an axis starts at 0 on that axis.
  const PlacementCase cases[] = {
      {"inside", {10, 20, 100, 200}, {10, 20, 100, 200}},
      {"past the right edge", {950, 10, 100, 200}, {900, 10, 100, 200}},
      {"past the bottom edge", {10, 250, 100, 200}, {10, 100, 100, 200}},
      {"above and left of the view", {-30, -5, 100, 200}, {0, 0, 100, 200}},
      {"wider than the view", {500, 0, 1200, 50}, {0, 0, 1200, 50}},
      {"taller than the view", {0, 100, 50, 400}, {0, 0, 50, 400}},
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    PaintSurface surface;
    surface.Attach(UniqueName("none"), 1000, 300, {});  // placement needs only the size
    // False because no popup was visible, so nothing was hidden and no invalidate is due.
    EXPECT_FALSE(surface.OnPopupShow(true));
    EXPECT_EQ(surface.popup_state(), PaintSurface::POPUP_SHOWN);
    surface.OnPopupSize(c.reported);
    EXPECT_EQ(surface.popup_state(), PaintSurface::POPUP_SIZED);
    EXPECT_EQ(surface.popup_requested_rect(), c.reported);
    EXPECT_EQ(surface.popup_rect(), c.placed);
    // The buffer follows the reported size, not the clipped view area; for example, 100 * 200 * 4
    // = 80000 bytes.
    EXPECT_EQ(surface.popup_buffer_size(), size_t(c.reported.width) * c.reported.height * 4);
  }
}

TEST(PaintSurfaceTest, EmptyPopupSizesAreIgnored) {
  PaintSurface surface;
  surface.Attach(UniqueName("none"), 100, 100, {});
  surface.OnPopupShow(true);
  // A zero width and then a negative height both leave the state at SHOWN, with no rectangle and
  // no buffer.
  surface.OnPopupSize(CefRect(5, 5, 0, 10));
  surface.OnPopupSize(CefRect(5, 5, 10, -1));
  EXPECT_EQ(surface.popup_state(), PaintSurface::POPUP_SHOWN);
  EXPECT_EQ(surface.popup_rect(), CefRect());
  EXPECT_EQ(surface.popup_buffer_size(), 0u);
}

// A 16 x 12 view in 4 x 4 tiles (4 per row) with a popup of 6 x 5 at (5, 3).
class PopupPaintTest : public testing::Test {
 protected:
  static constexpr int kW = 16, kH = 12;
  void SetUp() override {
    host_ = std::make_unique<HostMapping>(kW, kH);
    ASSERT_TRUE(host_->ok());
    ASSERT_TRUE(surface_.Attach(host_->name(), kW, kH, Grid(kW, kH, 4)));
  }
  // Tiles 1, 2, 5, 6 lie under the popup (x 5..10, y 3..7).
  std::vector<uint16_t> Counters() const { return host_->counters(12); }

  std::unique_ptr<HostMapping> host_;
  PaintSurface surface_;
  Frame view_{kW, kH, 10};
  Frame popup_{6, 5, 200};
};

TEST_F(PopupPaintTest, APopupPaintIsStoredDrawnOverTheViewAndCountsItsRectangle) {
  // The full view paint first moves all twelve counters to 1.
  surface_.OnPaint(PET_VIEW, {CefRect(0, 0, kW, kH)}, view_.bytes.data(), kW, kH);
  surface_.OnPopupShow(true);
  surface_.OnPopupSize(CefRect(5, 3, 6, 5));
  // Dirty rectangles of a popup paint are in popup coordinates; the popup's rectangle in the view,
  // x 5..10 and y 3..7, moves tiles 1, 2, 5 and 6 again.
  surface_.OnPaint(PET_POPUP, {CefRect(0, 0, 6, 5)}, popup_.bytes.data(), 6, 5);
  EXPECT_EQ(surface_.popup_state(), PaintSurface::POPUP_PAINTED);

  ExpectedPixels expected(kW, kH);
  expected.CopyRect(view_, CefRect(0, 0, kW, kH));
  expected.CopyPopup(popup_, 5, 3, 6, 5);
  EXPECT_EQ(host_->pixels(), expected.bytes());
  EXPECT_EQ(Counters(), (std::vector<uint16_t>{1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 1, 1}));
}

TEST_F(PopupPaintTest, ViewPaintsRedrawThePopupOnlyWhenTheyTouchIt) {
  surface_.OnPopupShow(true);
  surface_.OnPopupSize(CefRect(5, 3, 6, 5));
  surface_.OnPaint(PET_POPUP, {CefRect(0, 0, 6, 5)}, popup_.bytes.data(), 6, 5);
  const std::vector<uint16_t> after_popup = Counters();

  // Away from the popup: its pixels stay, its tiles do not move.
  surface_.OnPaint(PET_VIEW, {CefRect(12, 8, 4, 4)}, view_.bytes.data(), kW, kH);
  ExpectedPixels expected(kW, kH);
  expected.CopyPopup(popup_, 5, 3, 6, 5);
  expected.CopyRect(view_, CefRect(12, 8, 4, 4));
  EXPECT_EQ(host_->pixels(), expected.bytes());
  std::vector<uint16_t> counters = after_popup;
  counters[11] += 1;
  EXPECT_EQ(Counters(), counters);

  // Over one corner of it: the view paint goes in, then the whole popup is
  // drawn again over it and its rectangle counts.
  surface_.OnPaint(PET_VIEW, {CefRect(0, 0, 6, 4)}, view_.bytes.data(), kW, kH);
  // The rectangle covers x 0..5 and y 0..3, sharing pixel (5, 3) with the popup, so tile 1 moves
  // twice: once for the dirty rectangle and once for the popup.
  expected.CopyRect(view_, CefRect(0, 0, 6, 4));
  expected.CopyPopup(popup_, 5, 3, 6, 5);
  EXPECT_EQ(host_->pixels(), expected.bytes());
  for (int tile : {0, 1}) counters[tile] += 1;        // the dirty rectangle
  for (int tile : {1, 2, 5, 6}) counters[tile] += 1;  // the popup
  EXPECT_EQ(Counters(), counters);
}

TEST_F(PopupPaintTest, HidingInvalidatesAndTheRepaintCoversThePopup) {
  surface_.OnPopupShow(true);
  surface_.OnPopupSize(CefRect(5, 3, 6, 5));
  surface_.OnPaint(PET_POPUP, {CefRect(0, 0, 6, 5)}, popup_.bytes.data(), 6, 5);

  // Hiding resets the state, frees the buffer and clears both rectangles.
  EXPECT_TRUE(surface_.OnPopupShow(false));  // the caller invalidates the view
  EXPECT_FALSE(surface_.popup_visible());
  EXPECT_EQ(surface_.popup_state(), PaintSurface::POPUP_NONE);
  EXPECT_EQ(surface_.popup_buffer_size(), 0u);
  EXPECT_EQ(surface_.popup_rect(), CefRect());
  EXPECT_EQ(surface_.popup_requested_rect(), CefRect());

  const std::vector<uint16_t> before = Counters();
  surface_.OnPaint(PET_VIEW, {CefRect(0, 0, kW, kH)}, view_.bytes.data(), kW, kH);
  EXPECT_EQ(host_->pixels(), view_.bytes);
  // Each tile moves exactly once, showing the hidden popup is no longer drawn or counted.
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(Counters()[i], before[i] + 1) << i;
}

TEST_F(PopupPaintTest, ShowingWhileVisibleHidesTheOldPopupFirst) {
  EXPECT_FALSE(surface_.OnPopupShow(true));
  surface_.OnPopupSize(CefRect(5, 3, 6, 5));
  surface_.OnPaint(PET_POPUP, {CefRect(0, 0, 6, 5)}, popup_.bytes.data(), 6, 5);
  // True because the visible popup was hidden first, so the caller must invalidate.
  EXPECT_TRUE(surface_.OnPopupShow(true));
  EXPECT_TRUE(surface_.popup_visible());
  EXPECT_EQ(surface_.popup_state(), PaintSurface::POPUP_SHOWN);
  EXPECT_EQ(surface_.popup_buffer_size(), 0u);

  // Not drawn again before the new popup is sized and painted.
  surface_.OnPaint(PET_VIEW, {CefRect(5, 3, 1, 1)}, view_.bytes.data(), kW, kH);
  ExpectedPixels expected(kW, kH);
  expected.CopyPopup(popup_, 5, 3, 6, 5);
  expected.CopyRect(view_, CefRect(5, 3, 1, 1));
  EXPECT_EQ(host_->pixels(), expected.bytes());
}

TEST_F(PopupPaintTest, APopupLargerThanTheViewIsClippedToIt) {
  Frame big(20, 14, 77);
  surface_.OnPopupShow(true);
  // Wider and taller than the 16 x 12 view, so it is placed at (0, 0) at its full 20 x 14 size.
  surface_.OnPopupSize(CefRect(-3, 4, 20, 14));
  EXPECT_EQ(surface_.popup_rect(), CefRect(0, 0, 20, 14));
  surface_.OnPaint(PET_POPUP, {CefRect(0, 0, 20, 14)}, big.bytes.data(), 20, 14);

  ExpectedPixels expected(kW, kH);
  // Only popup pixels with px < 16 and py < 12 land; rows still step by the popup's 20-pixel
  // stride.
  expected.CopyPopup(big, 0, 0, kW, kH);
  EXPECT_EQ(host_->pixels(), expected.bytes());
  EXPECT_EQ(Counters(), std::vector<uint16_t>(12, 1));

  // A view paint under it redraws the clipped popup again.
  surface_.OnPaint(PET_VIEW, {CefRect(0, 0, 1, 1)}, view_.bytes.data(), kW, kH);
  EXPECT_EQ(host_->pixels(), expected.bytes());
  // Tile 0 moves for the dirty rectangle and again for the redrawn popup, which covers every tile,
  // so it reaches 3 while tile 11 reaches 2. The pixels are unchanged because the popup covers the
  // repainted pixel.
  EXPECT_EQ(Counters()[0], 3);
  EXPECT_EQ(Counters()[11], 2);
}

TEST_F(PopupPaintTest, ALaterLargerSizeGetsABufferLargeEnoughForIt) {
  surface_.OnPopupShow(true);
  surface_.OnPopupSize(CefRect(1, 1, 3, 2));
  // The first size asks for 3 * 2 * 4 = 24 bytes exactly. A larger one may get more than its 6 * 5
  // * 4 = 120, hence the >= checks.
  EXPECT_EQ(surface_.popup_buffer_size(), 3u * 2 * 4);
  surface_.OnPopupSize(CefRect(5, 3, 6, 5));
  EXPECT_GE(surface_.popup_buffer_size(), 6u * 5 * 4);
  // A second size while sized keeps the state SIZED.
  EXPECT_EQ(surface_.popup_state(), PaintSurface::POPUP_SIZED);
  surface_.OnPaint(PET_POPUP, {CefRect(0, 0, 6, 5)}, popup_.bytes.data(), 6, 5);

  ExpectedPixels expected(kW, kH);
  expected.CopyPopup(popup_, 5, 3, 6, 5);
  EXPECT_EQ(host_->pixels(), expected.bytes());

  // A smaller size keeps the buffer.
  surface_.OnPopupSize(CefRect(5, 3, 2, 2));
  EXPECT_GE(surface_.popup_buffer_size(), 6u * 5 * 4);
}

TEST_F(PopupPaintTest, APopupPaintSmallerThanThePopupKeepsThePopupsRowStride) {
  Frame part(4, 3, 150);
  surface_.OnPopupShow(true);
  surface_.OnPopupSize(CefRect(5, 3, 6, 5));
  // The 4 x 3 paint's rows have a stride of 16 bytes but go into the popup at 6 * 4 = 24. For
  // example, part pixel (0, 1) must land at view (5, 4), not at (9, 3).
  surface_.OnPaint(PET_POPUP, {CefRect(0, 0, 4, 3)}, part.bytes.data(), 4, 3);

  ExpectedPixels expected(kW, kH);
  const std::vector<uint8_t> zero(4, 0);
  // The test expects the popup pixels the paint did not cover to read as zero.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 6; ++x)
      expected.Put(5 + x, 3 + y, x < 4 && y < 3 ? part.pixel(x, y) : zero.data());
  EXPECT_EQ(host_->pixels(), expected.bytes());
}

TEST_F(PopupPaintTest, APopupPaintLargerThanThePopupIsNotStored) {
  Frame big(7, 5, 99);
  surface_.OnPopupShow(true);
  surface_.OnPopupSize(CefRect(5, 3, 6, 5));
  surface_.OnPaint(PET_POPUP, {CefRect(0, 0, 7, 5)}, big.bytes.data(), 7, 5);
  // Marked painted and drawn, from the (zeroed) buffer.
  EXPECT_EQ(surface_.popup_state(), PaintSurface::POPUP_PAINTED);
  // Zeros drawn over a zeroed mapping leave the pixels unchanged, so only tile 1's counter shows
  // the popup was drawn.
  EXPECT_EQ(host_->pixels(), std::vector<uint8_t>(kW * kH * 4, 0));
  EXPECT_EQ(Counters()[1], 1);
}

}  // namespace
}  // namespace vemo
