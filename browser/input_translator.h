// Turns the host's raw Windows mouse and key messages (ViewMsg_MouseMoved,
// ViewMsg_MouseButton, ViewMsg_MouseWheel, ViewMsg_KeyEvent) into the
// engine's mouse and key events: view coordinates, modifier flags from the
// message and the key state, click counts for double and triple clicks.
//
// Owned by the window (one per window); the click counter behind it is one
// per process, as the system's is. Main (UI) thread only.
//
// The translator records the mouse position and the click state whether or
// not the window has a browser yet; the window sends the events it returns
// only when it has one.
#ifndef BROWSER_INPUT_TRANSLATOR_H_
#define BROWSER_INPUT_TRANSLATOR_H_

#include <cstdint>
#include <optional>

#include "cef/include/internal/cef_types.h"
#include "cef/include/internal/cef_types_wrappers.h"
#include "ipc/base/platform/input_state.h"

namespace vemo {

// Windows message numbers the translator looks at.
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmChar = 0x0102;
inline constexpr uint32_t kWmSysKeyDown = 0x0104;
inline constexpr uint32_t kWmSysKeyUp = 0x0105;
inline constexpr uint32_t kWmSysChar = 0x0106;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;

// What translation asks of the system: the key state, the double-click
// settings and the millisecond clock. Tests give their own.
class InputSystem {
 public:
  virtual ~InputSystem() = default;
  // Every key message passes here before its modifiers are read, so that a
  // key state kept by the process (POSIX) includes the key itself.
  virtual void TrackKeyMessage(uint32_t message, uint64_t wparam, uint64_t lparam) = 0;
  // GetKeyState: bit 15 down, bit 0 toggled on.
  virtual int16_t KeyState(int virtual_key) const = 0;
  virtual ipcbase::platform::DoubleClickMetrics DoubleClick() const = 0;
  // timeGetTime.
  virtual uint32_t NowMs() const = 0;

  // The platform layer's, shared by the process.
  static InputSystem& Platform();
};

// Where and when the last click started, and how many clicks it counts.
struct ClickState {
  int click_count = 0;
  int last_click_x = 0;
  int last_click_y = 0;
  uint32_t last_click_time = 0;

  // The process's one click state (clicks count across windows).
  static ClickState& ForProcess();
};

struct MouseClick {
  CefMouseEvent event;
  cef_mouse_button_type_t button;
  bool mouse_up;
  int click_count;
};

// View coordinates of a mouse message: bits 0..15 and 16..31 of lparam as
// signed 16-bit numbers (left of or above the view is negative).
int MouseX(uint64_t lparam);
int MouseY(uint64_t lparam);

// cef_event_flags_t of a mouse message: buttons, shift and control from
// wparam (MK_*), alt, num lock and caps lock from the key state.
uint32_t MouseModifiers(uint64_t wparam, const InputSystem& system);

// cef_event_flags_t of a key message for virtual key `wparam`: modifier keys
// and lock toggles from the key state, key-pad keys (by key and lparam's
// extended bit 24), and the side of a modifier or Windows key.
uint32_t KeyModifiers(uint64_t wparam, uint64_t lparam, const InputSystem& system);

class InputTranslator {
 public:
  // The platform's input system and the process's click state.
  InputTranslator();
  // Tests: both outlive the translator.
  InputTranslator(InputSystem* system, ClickState* clicks);

  // ViewMsg_MouseMoved: records the position; the move event there.
  CefMouseEvent MouseMoved(uint64_t wparam, uint64_t lparam);

  // ViewMsg_MouseButton: left-button down (a double-click message counts as
  // a down) and up give a click with the click count; every other message
  // gives nothing and changes nothing.
  std::optional<MouseClick> MouseButton(uint64_t message, uint64_t wparam, uint64_t lparam);

  // ViewMsg_MouseWheel: the event at the last mouse position, no modifiers
  // (the deltas go beside it, as received).
  CefMouseEvent MouseWheel() const;

  // ViewMsg_KeyEvent: `host_modifiers` bit 0 shift, bit 1 control, bit 2
  // alt, as the host sees them, added to the key state's.
  CefKeyEvent KeyEvent(uint64_t message, uint64_t wparam, uint64_t lparam,
                       uint64_t host_modifiers);

  int last_mouse_x() const { return last_mouse_x_; }
  int last_mouse_y() const { return last_mouse_y_; }

 private:
  CefMouseEvent MouseEventAt(int x, int y, uint32_t modifiers) const;
  // Counts a left-button down at (x, y) now.
  int CountClick(int x, int y);

  InputSystem* system_;
  ClickState* clicks_;
  int last_mouse_x_ = 0;
  int last_mouse_y_ = 0;
};

}  // namespace vemo

#endif  // BROWSER_INPUT_TRANSLATOR_H_
