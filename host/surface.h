// The host's side of one window's paint surface: a named shared-memory
// mapping of 32768 bytes of 16-bit tile change counters (counter i belongs to
// the i-th tile the host sent) followed by the view's pixels, width * height
// * 4 bytes of BGRA (premultiplied, upper-left origin, row stride width * 4).
//
//   auto surface = host::Surface::Create("vemo.surface.1", 800, 600);
//   // send surface->name() in ViewMsg_CreateWindow ...
//   std::vector<uint16_t> counters = surface->ReadCounters(tiles.size());
//   uint32_t bgra = surface->PixelAt(10, 20);
//
// The sub-process writes the mapping from its own process at any time, with
// no lock: it writes a paint's pixels, then a release fence, then the
// counters. The counters are therefore read with acquire order, so pixels
// read after ReadCounters are at least as new as the counters it returned.
// Owned by its creator; one thread at a time.
#ifndef HOST_SURFACE_H_
#define HOST_SURFACE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ipc/base/platform/shared_memory.h"
#include "protocol/view_message_params.h"

namespace host {

class Surface {
 public:
  static constexpr size_t kCounterAreaBytes = 32768;
  static constexpr size_t kMaxCounters = kCounterAreaBytes / sizeof(uint16_t);

  // The bytes a mapping for a width x height view takes; 0 when the size is
  // not positive or does not fit in size_t.
  static size_t MappingBytes(int width, int height);

  // Creates the mapping `name` (ASCII, no '/'), zero-filled, and maps it.
  // Null (logged) when the size is not positive or the mapping cannot be
  // created (e.g. the name is taken).
  static std::unique_ptr<Surface> Create(const std::string& name, int width, int height);

  // Unmaps the view and removes the name; the sub-process's own view stays
  // valid until it closes it.
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Counter `index` (< kMaxCounters; 0 beyond), read once.
  uint16_t Counter(size_t index) const;
  // The first `count` counters (at most kMaxCounters).
  std::vector<uint16_t> ReadCounters(size_t count) const;

  // The pixel at (x, y) as the four bytes B, G, R, A packed little-endian
  // (B in the low byte). 0 outside the view.
  uint32_t PixelAt(int x, int y) const;
  // The pixel area, width * height * 4 bytes. Reads race with the
  // sub-process's writes: call ReadCounters first when the pixels must be
  // at least as new as some counters.
  const uint8_t* pixels() const;
  size_t pixel_bytes() const { return static_cast<size_t>(width_) * height_ * 4; }
  // A copy of the pixel area.
  std::vector<uint8_t> CopyPixels() const;

  // The whole mapping, for tests that play the sub-process's part.
  uint8_t* mapping() const { return static_cast<uint8_t*>(region_->memory()); }

 private:
  Surface(std::unique_ptr<ipcbase::platform::SharedMemoryRegion> region, std::string name,
          int width, int height);

  std::unique_ptr<ipcbase::platform::SharedMemoryRegion> region_;
  std::string name_;
  int width_;
  int height_;
};

// A grid of tile x tile pixel tiles over a width x height view, row by row
// from the top left; the tiles of the last column and row are cut to the
// view. Empty when a size is not positive.
ViewMsg_Tile_Params MakeTileGrid(int width, int height, int tile);

// How many tiles such a grid has (0 when a size is not positive).
size_t TileGridCount(int width, int height, int tile);

// How many of `counters` are nonzero: the tiles painted at least once since
// the mapping was created (a counter that wrapped back to 0 after 65536
// paints is not counted).
size_t CountPainted(const std::vector<uint16_t>& counters);

}  // namespace host

#endif  // HOST_SURFACE_H_
