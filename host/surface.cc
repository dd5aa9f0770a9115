/*
 * Host side of a paint surface shared with another process: a named shared-memory region whose
 * first 32768 bytes hold 16-bit tile counters, followed by the view's 4-byte pixels. MappingBytes
 * sizes the region, Create makes and maps it, and the accessors read counters and pixels at fixed
 * offsets into that one mapping. Counter reads use acquire order, so pixels read after
 * ReadCounters are at least as new as those counters. TileGridCount and MakeTileGrid build the
 * tile list whose order fixes which counter belongs to which tile, and CountPainted counts the
 * nonzero ones.
 */
#include "host/surface.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "ipc/base/logging.h"
#include "ipc/base/platform/error.h"
#include "ipc/base/utf_string_conversions.h"

namespace host {

// Returns the counter area plus width * height * 4; for example, 800 x 600 gives 1,920,000 + 32768
// = 1,952,768.
size_t Surface::MappingBytes(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  const size_t max = std::numeric_limits<size_t>::max();
  // Checking w against (max - counters) / 4 / h before multiplying keeps w * h * 4 + counters from
  // overflowing size_t; a size too large to fit yields 0.
  if (w > (max - kCounterAreaBytes) / 4 / h) return 0;
  return w * h * 4 + kCounterAreaBytes;
}

std::unique_ptr<Surface> Surface::Create(const std::string& name, int width, int height) {
  const size_t bytes = MappingBytes(width, height);
  // A result of 0 covers both a non-positive and an overflowing size.
  if (bytes == 0) {
    LOG(ERROR) << "host: no surface for a view of " << width << "x" << height;
    return nullptr;
  }
  // The region is created at the full size, so its counters and pixels share one mapping; creation
  // fails when, for example, the name is already taken.
  auto region = ipcbase::platform::SharedMemoryRegion::Create(ipcbase::ASCIIToUTF16(name), bytes);
  if (!region) {
    LOG(ERROR) << "host: cannot create the surface \"" << name
               << "\": " << ipcbase::platform::GetLastError();
    return nullptr;
  }
  // Create maps the whole object already.
  return std::unique_ptr<Surface>(new Surface(std::move(region), name, width, height));
}

Surface::Surface(std::unique_ptr<ipcbase::platform::SharedMemoryRegion> region, std::string name,
                 int width, int height)
    : region_(std::move(region)), name_(std::move(name)), width_(width), height_(height) {}

Surface::~Surface() = default;

uint16_t Surface::Counter(size_t index) const {
  // Indices past the counter area read as 0 instead of reading into the pixels.
  if (index >= kMaxCounters) return 0;
  auto* counters = reinterpret_cast<uint16_t*>(mapping());
  // The writer is another process: each counter is read once, whole, and
  // with acquire order, pairing with the writer's release fence between a
  // paint's pixels and its counters (and keeping later pixel reads after it).
  return std::atomic_ref<uint16_t>(counters[index]).load(std::memory_order_acquire);
}

std::vector<uint16_t> Surface::ReadCounters(size_t count) const {
  // A request for more than kMaxCounters (16384) is cut to that count.
  count = std::min(count, kMaxCounters);
  std::vector<uint16_t> values(count);
  for (size_t i = 0; i < count; ++i) values[i] = Counter(i);
  return values;
}

// The pixels start right after the counter area, at byte 32768.
const uint8_t* Surface::pixels() const { return mapping() + kCounterAreaBytes; }

uint32_t Surface::PixelAt(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  // The offset is (y * width + x) * 4; in a 3 x 2 view, pixel (2, 1) starts at (1 * 3 + 2) * 4 =
  // 20.
  const uint8_t* p = pixels() + (static_cast<size_t>(y) * width_ + x) * 4;
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::vector<uint8_t> Surface::CopyPixels() const {
  return std::vector<uint8_t>(pixels(), pixels() + pixel_bytes());
}

size_t TileGridCount(int width, int height, int tile) {
  if (width <= 0 || height <= 0 || tile <= 0) return 0;
  // Ceiling division counts a partial tile too: 1080 / 16 is 67.5, which gives 68 rows, and with
  // 120 columns 8160 tiles.
  const size_t columns = (static_cast<size_t>(width) + tile - 1) / tile;
  const size_t rows = (static_cast<size_t>(height) + tile - 1) / tile;
  return columns * rows;
}

ViewMsg_Tile_Params MakeTileGrid(int width, int height, int tile) {
  ViewMsg_Tile_Params grid;
  // This guard also keeps a zero tile from making the loops below step by 0 forever.
  if (TileGridCount(width, height, tile) == 0) return grid;
  grid.tiles.reserve(TileGridCount(width, height, tile));
  // Each step is the tile size or the remainder, so the last row lands exactly on the height: at
  // height 1080 with tile 16 it starts at 1072 and is 8 high.
  for (int y = 0; y < height; y += std::min(tile, height - y)) {
    for (int x = 0; x < width; x += std::min(tile, width - x)) {
      grid.tiles.push_back(TileRect{x, y, std::min(tile, width - x), std::min(tile, height - y)});
    }
  }
  return grid;
}

size_t CountPainted(const std::vector<uint16_t>& counters) {
  // Any nonzero value counts, including 65535.
  return static_cast<size_t>(
      std::count_if(counters.begin(), counters.end(), [](uint16_t c) { return c != 0; }));
}

}  // namespace host
