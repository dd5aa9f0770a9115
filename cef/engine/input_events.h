// Input events of the API as DevTools Input.dispatch* parameters.
#ifndef CEF_ENGINE_INPUT_EVENTS_H_
#define CEF_ENGINE_INPUT_EVENTS_H_

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cef/engine/json_util.h"
#include "cef/include/internal/cef_types_wrappers.h"

namespace cef_engine {

// Mouse buttons as DevTools numbers them in "buttons".
inline constexpr int kLeftButtonBit = 1;
inline constexpr int kRightButtonBit = 2;
inline constexpr int kMiddleButtonBit = 4;

// The "buttons" bits held according to cef_event_flags_t.
int ButtonsFromFlags(uint32_t flags);

// Input.dispatchKeyEvent parameters. Character events carry the character
// (character, else windows_key_code, as Windows WM_CHAR does); key events
// carry the DOM key, code and location of the virtual key.
Json KeyEventParams(const CefKeyEvent& event);

// The UTF-16 unit a character event carries (character, else
// windows_key_code).
char16_t CharacterOf(const CefKeyEvent& event);

// Input.dispatchKeyEvent parameters of a character event that types text
// (one character: one UTF-16 unit, or a surrogate pair).
Json CharEventParams(const CefKeyEvent& event, const std::u16string& text);

// Windows delivers a character outside the Basic Multilingual Plane as two
// WM_CHAR messages, high surrogate first, each its own character event.
// The joiner turns the units of successive character events into the
// characters to type: a high surrogate waits for its low half (key events
// between the two, as a VK_PACKET key-up, do not matter); a lone half of a
// pair becomes U+FFFD, so that the user sees something was typed. One per
// browser, UI thread.
class CharacterJoiner {
 public:
  // The characters to type for the next unit, in order: none (a high
  // surrogate now waits), one, or two (a waiting high surrogate not
  // followed by its low half, as U+FFFD, then this unit's).
  std::vector<std::u16string> Add(char16_t unit);

 private:
  char16_t waiting_high_ = 0;
};

// Input.dispatchMouseEvent parameters for a mouse at view position
// (x, y). The protocol takes positions in the window's pixels, which are
// view pixels times the screen's scale factor (screen_scale); the engine
// itself applies the page zoom on the way to CSS pixels.
// type: "mouseMoved", "mousePressed", "mouseReleased", "mouseWheel".
// button: "none", "left", "middle", "right"; buttons: held buttons.
Json MouseEventParams(const char* type, const CefMouseEvent& event, double screen_scale,
                      const char* button, int buttons, int click_count);

// The input side of one page: the state the host's events leave behind
// (held buttons, the last pointer position, the focus sent, a surrogate
// half waiting) and the DevTools commands the events become, handed to
// sink in order. One per browser, UI thread.
class PageInput {
 public:
  using Sink = std::function<void(std::string_view method, Json params)>;
  explicit PageInput(Sink sink) : sink_(std::move(sink)) {}

  void Key(const CefKeyEvent& event);
  // screen_scale: window pixels per view pixel.
  void MouseClick(const CefMouseEvent& event, cef_mouse_button_type_t type, bool mouse_up,
                  int click_count, double screen_scale);
  void MouseMove(const CefMouseEvent& event, bool mouse_leave, double screen_scale);
  void MouseWheel(const CefMouseEvent& event, int delta_x, int delta_y, double screen_scale);
  // Sent only when it changes.
  void Focus(bool focus);
  // Lets go of every held button where the pointer was last.
  void CaptureLost(double screen_scale);

 private:
  Sink sink_;
  CharacterJoiner characters_;
  int buttons_ = 0;
  int last_x_ = 0;
  int last_y_ = 0;
  bool focus_sent_ = false;
  bool focused_ = false;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_INPUT_EVENTS_H_
