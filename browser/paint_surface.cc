#include "browser/paint_surface.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ipc/base/logging.h"

namespace vemo {
namespace {

// Edges in 64 bits: the host's tiles and the engine's rectangles are
// arbitrary int32 values, and x + width must not overflow.
struct Edges {
  int64_t left, top, right, bottom;
};

template <typename Rect>
Edges EdgesOf(const Rect& r) {
  return {r.x, r.y, int64_t{r.x} + r.width, int64_t{r.y} + r.height};
}

// Touching edges and empty rectangles do not intersect.
template <typename A, typename B>
bool Intersects(const A& a, const B& b) {
  const Edges ea = EdgesOf(a);
  const Edges eb = EdgesOf(b);
  return std::max(ea.left, eb.left) < std::min(ea.right, eb.right) &&
         std::max(ea.top, eb.top) < std::min(ea.bottom, eb.bottom);
}

// The part of `r` inside (0, 0, width, height); an empty rectangle when none.
CefRect ClipTo(const CefRect& r, int width, int height) {
  const Edges e = EdgesOf(r);
  const int64_t left = std::max<int64_t>(e.left, 0);
  const int64_t top = std::max<int64_t>(e.top, 0);
  const int64_t right = std::min<int64_t>(e.right, width);
  const int64_t bottom = std::min<int64_t>(e.bottom, height);
  if (left >= right || top >= bottom) return CefRect();
  return CefRect(static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                 static_cast<int>(bottom - top));
}

constexpr size_t kBytesPerPixel = 4;

// Adds 1 to hits[i] for every tile i (given by its edges) that `rect`
// intersects. `rect` lies inside the view, so its edges do not overflow.
// Branch-free over arrays that do not alias, so that it runs as vector code.
void AddHits(const int32_t* __restrict left, const int32_t* __restrict top,
             const int32_t* __restrict right, const int32_t* __restrict bottom, size_t count,
             const CefRect& rect, uint32_t* __restrict hits) {
  const int32_t rect_left = rect.x, rect_top = rect.y;
  const int32_t rect_right = rect.x + rect.width, rect_bottom = rect.y + rect.height;
  for (size_t i = 0; i < count; ++i) {
    hits[i] += static_cast<uint32_t>((left[i] < rect_right) & (right[i] > rect_left) &
                                     (top[i] < rect_bottom) & (bottom[i] > rect_top));
  }
}

}  // namespace

PaintSurface::PaintSurface() : popup_buffer_(nullptr, &std::free) {}

PaintSurface::~PaintSurface() = default;

size_t PaintSurface::MappingBytes(int width, int height) {
  if (width < 0 || height < 0) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height) * kBytesPerPixel +
         kCounterAreaBytes;
}

bool PaintSurface::Attach(const std::string& name, int width, int height,
                          std::vector<TileRect> tiles) {
  width_ = width;
  height_ = height;
  tiles_ = std::move(tiles);
  if (tiles_.size() > kMaxCounters) {
    LOG(WARNING) << "the host's " << tiles_.size() << " tiles have room for " << kMaxCounters
                 << " counters: only the first " << kMaxCounters << " tiles are counted";
  }
  IndexTiles();
  shared_memory_.Close();
  const size_t bytes = MappingBytes(width, height);
  if (bytes == 0) {
    LOG(WARNING) << "no paint surface for a view of " << width << " x " << height << " pixels";
    return false;
  }
  if (!shared_memory_.Open(name, /*read_only=*/false)) return false;
  if (!shared_memory_.Map(bytes)) {
    shared_memory_.Close();
    return false;
  }
  return true;
}

void PaintSurface::Close() { shared_memory_.Close(); }

void PaintSurface::IndexTiles() {
  const size_t count = std::min(tiles_.size(), kMaxCounters);
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
  };
  tile_left_.resize(count);
  tile_top_.resize(count);
  tile_right_.resize(count);
  tile_bottom_.resize(count);
  tile_hits_.assign(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const Edges e = EdgesOf(tiles_[i]);
    tile_left_[i] = clamp(e.left);
    tile_top_[i] = clamp(e.top);
    tile_right_[i] = clamp(e.right);
    tile_bottom_[i] = clamp(e.bottom);
    // The pass tests only "left < other's right and right > other's left",
    // which is intersection for non-empty rectangles: an empty tile gets
    // edges that nothing passes.
    if (tile_left_[i] >= tile_right_[i] || tile_top_[i] >= tile_bottom_[i]) {
      tile_left_[i] = tile_top_[i] = std::numeric_limits<int32_t>::max();
      tile_right_[i] = tile_bottom_[i] = std::numeric_limits<int32_t>::min();
    }
  }
  block_bounds_.clear();
  for (size_t first = 0; first < count; first += kTileBlock) {
    const size_t end = std::min(first + kTileBlock, count);
    Bounds b{tile_left_[first], tile_top_[first], tile_right_[first], tile_bottom_[first]};
    for (size_t i = first + 1; i < end; ++i) {
      b.left = std::min(b.left, tile_left_[i]);
      b.top = std::min(b.top, tile_top_[i]);
      b.right = std::max(b.right, tile_right_[i]);
      b.bottom = std::max(b.bottom, tile_bottom_[i]);
    }
    block_bounds_.push_back(b);
  }
  block_hit_.assign(block_bounds_.size(), 0);
}

bool PaintSurface::OnPopupShow(bool show) {
  if (!show) {
    HidePopup();
    return true;
  }
  const bool hid_old = popup_visible_;
  if (hid_old) HidePopup();
  popup_visible_ = true;
  popup_state_ = POPUP_SHOWN;
  return hid_old;
}

void PaintSurface::HidePopup() {
  popup_visible_ = false;
  popup_state_ = POPUP_NONE;
  popup_buffer_.reset();
  popup_buffer_size_ = 0;
  popup_rect_ = CefRect();
  popup_requested_rect_ = CefRect();
}

void PaintSurface::OnPopupSize(const CefRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;
  popup_requested_rect_ = rect;
  // Into the view, size unchanged; a popup larger than the view stays at
  // the top or left edge and is clipped when drawn.
  int64_t x = std::max(rect.x, 0);
  int64_t y = std::max(rect.y, 0);
  if (x + rect.width > width_) x = int64_t{width_} - rect.width;
  if (y + rect.height > height_) y = int64_t{height_} - rect.height;
  x = std::max<int64_t>(x, 0);
  y = std::max<int64_t>(y, 0);
  popup_rect_ = CefRect(static_cast<int>(x), static_cast<int>(y), rect.width, rect.height);
  popup_state_ = POPUP_SIZED;
  // A later, larger size for the same popup gets a larger buffer, so that
  // storing and drawing at the new size stay inside it.
  EnsurePopupBuffer(uint64_t{static_cast<uint32_t>(rect.width)} *
                    static_cast<uint32_t>(rect.height) * kBytesPerPixel);
}

void PaintSurface::EnsurePopupBuffer(uint64_t bytes) {
  if (popup_buffer_ && popup_buffer_size_ >= bytes) return;
  popup_buffer_.reset();
  popup_buffer_size_ = 0;
  void* memory = bytes <= std::numeric_limits<size_t>::max()
                     ? std::calloc(static_cast<size_t>(bytes), 1)
                     : nullptr;
  if (memory == nullptr) {
    LOG(WARNING) << "no memory for a popup of " << bytes << " bytes: it is not drawn";
    return;
  }
  popup_buffer_.reset(static_cast<uint8_t*>(memory));
  popup_buffer_size_ = static_cast<size_t>(bytes);
}

void PaintSurface::OnPaint(cef_paint_element_type_t type,
                           const CefRenderHandler::RectList& dirty_rects, const void* buffer,
                           int width, int height) {
  switch (type) {
    case PET_VIEW:
      Composite(Mode::kView, dirty_rects, buffer, width, height);
      return;
    case PET_POPUP:
      StorePopupPixels(buffer, width, height);
      Composite(Mode::kPopup, dirty_rects, buffer, width, height);
      return;
  }
}

void PaintSurface::StorePopupPixels(const void* buffer, int width, int height) {
  if (!popup_buffer_) return;
  popup_state_ = POPUP_PAINTED;
  if (buffer == nullptr || width <= 0 || height <= 0) return;
  if (width > popup_rect_.width || height > popup_rect_.height) return;
  // Rows go in at the popup's own stride, which is what drawing reads; a
  // paint of the popup's full width is one block.
  const size_t row_bytes = static_cast<size_t>(width) * kBytesPerPixel;
  const size_t stride = static_cast<size_t>(popup_rect_.width) * kBytesPerPixel;
  const auto* source = static_cast<const uint8_t*>(buffer);
  if (row_bytes == stride) {
    std::memcpy(popup_buffer_.get(), source, row_bytes * static_cast<size_t>(height));
    return;
  }
  for (int row = 0; row < height; ++row) {
    std::memcpy(popup_buffer_.get() + row * stride, source + row * row_bytes, row_bytes);
  }
}

uint8_t* PaintSurface::pixels() const {
  return static_cast<uint8_t*>(shared_memory_.memory()) + kCounterAreaBytes;
}

void PaintSurface::Composite(Mode mode, const CefRenderHandler::RectList& dirty_rects,
                             const void* buffer, int width, int height) {
  if (!mapped() || buffer == nullptr || dirty_rects.empty()) return;
  if (width <= 0 || height <= 0) return;
  // A view paint larger than the view (one still in flight from before a
  // shrinking resize) is dropped whole. A popup paint is drawn from its own
  // buffer, clipped to the view, so its size does not matter here.
  if (mode == Mode::kView && (width > width_ || height > height_)) return;

  changed_.clear();
  bool touches_popup = false;
  if (mode == Mode::kView) {
    for (const CefRect& dirty : dirty_rects) {
      // The engine's rectangles lie inside its paint; clipping makes sure
      // that one which does not can never write outside the view.
      const CefRect rect = ClipTo(dirty, width, height);
      if (rect.IsEmpty()) continue;
      CopyFromPaint(rect, static_cast<const uint8_t*>(buffer), width);
      changed_.push_back(rect);
      touches_popup = touches_popup || Intersects(rect, popup_rect_);
    }
  }
  const bool popup_drawable = popup_visible_ && popup_buffer_ && popup_state_ == POPUP_PAINTED;
  if (popup_drawable && (mode == Mode::kPopup || touches_popup)) {
    const CefRect drawn = DrawPopup();
    if (!drawn.IsEmpty()) changed_.push_back(drawn);
  }

  // The host reads the mapping from another process, possibly on another
  // core, without a lock: a counter that moved must never show it pixels of
  // an earlier paint. The release fence orders every pixel store above
  // before every counter store below, so a host that sees a counter move
  // (and reads with acquire ordering) sees this paint's pixels.
  std::atomic_thread_fence(std::memory_order_release);
  BumpCounters(changed_);
}

void PaintSurface::CopyFromPaint(const CefRect& rect, const uint8_t* buffer, int paint_width) {
  const size_t row_bytes = static_cast<size_t>(rect.width) * kBytesPerPixel;
  const size_t source_stride = static_cast<size_t>(paint_width) * kBytesPerPixel;
  const size_t target_stride = static_cast<size_t>(width_) * kBytesPerPixel;
  const uint8_t* source = buffer + static_cast<size_t>(rect.y) * source_stride +
                          static_cast<size_t>(rect.x) * kBytesPerPixel;
  uint8_t* target = pixels() + static_cast<size_t>(rect.y) * target_stride +
                    static_cast<size_t>(rect.x) * kBytesPerPixel;
  if (row_bytes == source_stride && row_bytes == target_stride) {
    // Whole rows of a paint as wide as the view: one contiguous block.
    std::memcpy(target, source, row_bytes * static_cast<size_t>(rect.height));
    return;
  }
  for (int row = 0; row < rect.height; ++row) {
    std::memcpy(target, source, row_bytes);
    source += source_stride;
    target += target_stride;
  }
}

CefRect PaintSurface::DrawPopup() {
  const CefRect drawn = ClipTo(popup_rect_, width_, height_);
  if (drawn.IsEmpty()) return drawn;
  const size_t row_bytes = static_cast<size_t>(drawn.width) * kBytesPerPixel;
  const size_t source_stride = static_cast<size_t>(popup_rect_.width) * kBytesPerPixel;
  const size_t target_stride = static_cast<size_t>(width_) * kBytesPerPixel;
  const uint8_t* source =
      popup_buffer_.get() + static_cast<size_t>(drawn.y - popup_rect_.y) * source_stride +
      static_cast<size_t>(drawn.x - popup_rect_.x) * kBytesPerPixel;
  uint8_t* target = pixels() + static_cast<size_t>(drawn.y) * target_stride +
                    static_cast<size_t>(drawn.x) * kBytesPerPixel;
  for (int row = 0; row < drawn.height; ++row) {
    std::memcpy(target, source, row_bytes);
    source += source_stride;
    target += target_stride;
  }
  return drawn;
}

void PaintSurface::BumpCounters(const std::vector<CefRect>& changed) {
  if (changed.empty()) return;
  const size_t count = tile_hits_.size();
  for (const CefRect& rect : changed) {
    for (size_t block = 0; block < block_bounds_.size(); ++block) {
      const Bounds& b = block_bounds_[block];
      // A block whose bounds the rectangle misses holds no tile it hits.
      if (!(b.left < int64_t{rect.x} + rect.width && b.right > rect.x &&
            b.top < int64_t{rect.y} + rect.height && b.bottom > rect.y)) {
        continue;
      }
      block_hit_[block] = 1;
      const size_t first = block * kTileBlock;
      AddHits(&tile_left_[first], &tile_top_[first], &tile_right_[first], &tile_bottom_[first],
              std::min(kTileBlock, count - first), rect, &tile_hits_[first]);
    }
  }
  auto* counters = static_cast<uint16_t*>(shared_memory_.memory());
  for (size_t block = 0; block < block_bounds_.size(); ++block) {
    if (!block_hit_[block]) continue;
    block_hit_[block] = 0;
    const size_t end = std::min((block + 1) * kTileBlock, count);
    for (size_t i = block * kTileBlock; i < end; ++i) {
      if (tile_hits_[i] == 0) continue;
      // A plain read-modify-write (this is the counters' only writer), done
      // as relaxed atomic accesses so that the fence above orders them;
      // 65535 wraps to 0.
      std::atomic_ref<uint16_t> counter(counters[i]);
      counter.store(
          static_cast<uint16_t>(counter.load(std::memory_order_relaxed) + tile_hits_[i]),
          std::memory_order_relaxed);
      tile_hits_[i] = 0;
    }
  }
}

}  // namespace vemo
