// The window's paint surface: the host's shared mapping, the view size and
// tile list it is laid out for, the popup widget (the list of a <select> and
// the like, which the engine paints apart from the view), and the composite
// that copies painted pixels into the mapping and bumps the tile counters.
//
// Mapping layout, little-endian:
//   offset 0      kCounterAreaBytes: uint16 change counters, counter i for
//                 tile i of the tile list (room for kMaxCounters)
//   offset 32768  width * height * 4 bytes: the view's pixels as the engine
//                 delivers them (BGRA, rows top to bottom, stride width * 4)
// The host reads the mapping from its own process at any time, with no lock:
// a counter that moved says the pixels under its tile were rewritten, and
// every pixel of a paint is in place before any counter of that paint moves.
//
// Owned by the window (one per window). Main (UI) thread only.
#ifndef BROWSER_PAINT_SURFACE_H_
#define BROWSER_PAINT_SURFACE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "browser/shared_memory.h"
#include "cef/include/cef_render_handler.h"
#include "protocol/view_message_params.h"

namespace vemo {

class PaintSurface {
 public:
  static constexpr size_t kCounterAreaBytes = 32768;
  static constexpr size_t kMaxCounters = kCounterAreaBytes / sizeof(uint16_t);  // 16384

  // What a popup goes through between a show and the next hide.
  enum PopupState : uint32_t {
    POPUP_NONE = 0,
    POPUP_SHOWN = 1,    // shown, no size reported yet
    POPUP_SIZED = 2,    // placed; its buffer exists unless allocation failed
    POPUP_PAINTED = 3,  // its pixels are stored and drawn over the view
  };

  PaintSurface();
  ~PaintSurface();
  PaintSurface(const PaintSurface&) = delete;
  PaintSurface& operator=(const PaintSurface&) = delete;

  // The byte size of a mapping for a view of width x height pixels; 0 when
  // either is negative.
  static size_t MappingBytes(int width, int height);

  // Stores the view size and the tile list (replacing the old ones), then
  // closes the mapping and opens `name` read-write and maps
  // MappingBytes(width, height) of it. False, with the surface unmapped and
  // every paint dropped until the next Attach, when the mapping is missing
  // or smaller than that, or a size is negative.
  bool Attach(const std::string& name, int width, int height, std::vector<TileRect> tiles);

  // Unmaps and closes the mapping: paints are dropped until the next Attach.
  void Close();

  bool mapped() const { return shared_memory_.memory() != nullptr; }
  int width() const { return width_; }
  int height() const { return height_; }
  const std::vector<TileRect>& tiles() const { return tiles_; }

  // The engine shows (true) or hides (false) its popup widget. A show while
  // a popup is visible hides that one first. True when the caller must
  // Invalidate(PET_VIEW) on the browser's host (every hide): the engine's
  // repaint of the view then covers the popup's pixels in the mapping.
  bool OnPopupShow(bool show);

  // The engine placed its popup at `rect` (view pixels). Empty rectangles
  // are ignored. The popup is moved into the view, its size unchanged; one
  // larger than the view is clipped to it when drawn.
  void OnPopupSize(const CefRect& rect);

  // The engine painted `buffer` (width x height BGRA pixels, stride
  // width * 4). PET_VIEW: the dirty rectangles go into the mapping, and the
  // popup is redrawn over them where they touch it. PET_POPUP: the popup's
  // pixels are stored and drawn (clipped to the view). View paints larger
  // than the view, paints with no dirty rectangle, and paints while
  // unmapped change nothing.
  void OnPaint(cef_paint_element_type_t type, const CefRenderHandler::RectList& dirty_rects,
               const void* buffer, int width, int height);

  // Popup state, as placed.
  bool popup_visible() const { return popup_visible_; }
  PopupState popup_state() const { return popup_state_; }
  const CefRect& popup_rect() const { return popup_rect_; }
  const CefRect& popup_requested_rect() const { return popup_requested_rect_; }
  size_t popup_buffer_size() const { return popup_buffer_size_; }

 private:
  enum class Mode { kView, kPopup };

  void HidePopup();
  // Makes the popup buffer hold at least `bytes`; frees it and leaves it
  // null when that cannot be had.
  void EnsurePopupBuffer(uint64_t bytes);
  void StorePopupPixels(const void* buffer, int width, int height);
  void Composite(Mode mode, const CefRenderHandler::RectList& dirty_rects, const void* buffer,
                 int width, int height);
  // Copies `rect` (already inside the paint and the view) from the paint.
  void CopyFromPaint(const CefRect& rect, const uint8_t* buffer, int paint_width);
  // Draws the stored popup, clipped to the view; returns what was drawn.
  CefRect DrawPopup();
  void BumpCounters(const std::vector<CefRect>& changed);

  uint8_t* pixels() const;
  // Keeps the counted tiles' edges in one array per edge, clamped to int32
  // (every changed rectangle lies inside the view, so clamping keeps each
  // intersection's result), for a counter pass of plain loops over arrays.
  void IndexTiles();

  SharedMemory shared_memory_;
  int width_ = 0;
  int height_ = 0;
  std::vector<TileRect> tiles_;

  bool popup_visible_ = false;
  PopupState popup_state_ = POPUP_NONE;
  // Packed popup pixels (stride popup_rect_.width * 4); at least
  // popup_rect_.width * popup_rect_.height * 4 bytes whenever it exists.
  std::unique_ptr<uint8_t[], void (*)(void*)> popup_buffer_;
  size_t popup_buffer_size_ = 0;
  CefRect popup_rect_;            // moved into the view, size as reported
  CefRect popup_requested_rect_;  // as the engine reported it
  // The first kMaxCounters tiles' edges (IndexTiles) and their hit counts
  // during one paint (all zero between paints).
  std::vector<int32_t> tile_left_, tile_top_, tile_right_, tile_bottom_;
  std::vector<uint32_t> tile_hits_;
  // The tiles in blocks of kTileBlock in list order, each with the bounds
  // of its tiles: a small rectangle skips every block it misses. (Hosts list
  // tiles row by row, so a block's bounds are tight; any order stays
  // correct, only slower.) Blocks hit during a paint are marked.
  static constexpr size_t kTileBlock = 64;
  struct Bounds {
    int32_t left, top, right, bottom;
  };
  std::vector<Bounds> block_bounds_;
  std::vector<uint8_t> block_hit_;
  // Reused by every paint, so that painting does not allocate.
  std::vector<CefRect> changed_;
};

}  // namespace vemo

#endif  // BROWSER_PAINT_SURFACE_H_
