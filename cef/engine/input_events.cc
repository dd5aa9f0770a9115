/*
 * Turns host keyboard, mouse and focus events into DevTools Input and Emulation command
 * parameters. Key events map through the DOM key tables, and character events go through
 * CharacterJoiner so that two surrogate halves become one typed character. PageInput keeps the
 * state those events leave behind: held buttons, the last pointer position, the focus last sent
 * and a waiting surrogate. It hands each resulting command to its sink in call order. MouseClick,
 * MouseMove and CaptureLost share buttons_, so a button pressed in one event stays reported as
 * held until a release or a capture loss clears it.
 */
#include "cef/engine/input_events.h"

#include <algorithm>
#include <utility>

#include "cef/engine/key_codes.h"
#include "ipc/base/utf_string_conversions.h"

namespace cef_engine {

// Maps only the three mouse-button flags to DevTools bits and ignores every other flag; left and
// middle together give 1 | 4 = 5.
int ButtonsFromFlags(uint32_t flags) {
  int buttons = 0;
  if (flags & EVENTFLAG_LEFT_MOUSE_BUTTON) buttons |= kLeftButtonBit;
  if (flags & EVENTFLAG_RIGHT_MOUSE_BUTTON) buttons |= kRightButtonBit;
  if (flags & EVENTFLAG_MIDDLE_MOUSE_BUTTON) buttons |= kMiddleButtonBit;
  return buttons;
}

namespace {

// UTF-16 surrogate ranges: high halves are D800–DBFF and low halves are DC00–DFFF.
bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
constexpr char16_t kReplacementCharacter = 0xFFFD;

// The code point of text's first character.
int CodePointOf(const std::u16string& text) {
  // A pair is combined into one code point: D83D, DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600. A lone half or a plain unit is returned as is, and empty text gives 0.
  if (text.size() >= 2 && IsHighSurrogate(text[0]) && IsLowSurrogate(text[1])) {
    return 0x10000 + ((text[0] - 0xD800) << 10) + (text[1] - 0xDC00);
  }
  return text.empty() ? 0 : text[0];
}

}  // namespace

// A zero character falls back to the low 16 bits of windows_key_code, which is where a WM_CHAR
// carries its unit.
char16_t CharacterOf(const CefKeyEvent& event) {
  return event.character ? event.character
                         : static_cast<char16_t>(event.windows_key_code & 0xFFFF);
}

// Builds the char event's parameters itself, including modifiers and isSystemKey, so
// KeyEventParams can return it directly. text, key and unmodifiedText all carry the UTF-8 form of
// the whole character.
Json CharEventParams(const CefKeyEvent& event, const std::u16string& text) {
  Json p = Json::object();
  p["modifiers"] = DevToolsModifiers(event.modifiers);
  if (event.is_system_key) p["isSystemKey"] = true;
  const std::string utf8 = ipcbase::UTF16ToUTF8(text);
  // The unmodified character of one unit; a pair is its own.
  const std::string unmodified =
      text.size() == 1 && event.unmodified_character
          ? ipcbase::UTF16ToUTF8(std::u16string(1, event.unmodified_character))
          : utf8;
  p["type"] = "char";
  p["text"] = utf8;
  p["unmodifiedText"] = unmodified;
  p["key"] = utf8;
  // The code point rather than a UTF-16 unit, so a pair reports 0x1F600 and not either half.
  p["windowsVirtualKeyCode"] = CodePointOf(text);
  return p;
}

// Holds at most one high surrogate between calls. For the units high, high, low the calls return
// nothing, then U+FFFD (the first high never got its low half), then the joined pair.
std::vector<std::u16string> CharacterJoiner::Add(char16_t unit) {
  std::vector<std::u16string> typed;
  if (waiting_high_ && IsLowSurrogate(unit)) {
    typed.push_back({waiting_high_, unit});
    waiting_high_ = 0;
    return typed;
  }
  // A high surrogate that was waiting and is not completed by this unit is flushed first, so it is
  // typed before this unit's character.
  if (waiting_high_) typed.push_back(std::u16string(1, kReplacementCharacter));
  waiting_high_ = 0;
  if (IsHighSurrogate(unit)) {
    waiting_high_ = unit;
  } else {
    // A low surrogate with no waiting high has nothing to join, so it types U+FFFD.
    typed.push_back(std::u16string(1, IsLowSurrogate(unit) ? kReplacementCharacter : unit));
  }
  return typed;
}

Json KeyEventParams(const CefKeyEvent& event) {
  Json p = Json::object();
  p["modifiers"] = DevToolsModifiers(event.modifiers);
  if (event.is_system_key) p["isSystemKey"] = true;
  // Character events discard the object built so far and take the char path, with the one unit
  // CharacterOf gives.
  if (event.type == KEYEVENT_CHAR) return CharEventParams(event, std::u16string(1, CharacterOf(event)));
  DomKey dom = DomKeyForVirtualKey(event.windows_key_code, event.modifiers);
  switch (event.type) {
    case KEYEVENT_RAWKEYDOWN: p["type"] = "rawKeyDown"; break;
    case KEYEVENT_KEYDOWN: p["type"] = "keyDown"; break;
    // Any type other than raw key-down, key-down and character is sent as keyUp.
    default: p["type"] = "keyUp"; break;
  }
  p["windowsVirtualKeyCode"] = event.windows_key_code;
  p["nativeVirtualKeyCode"] = event.windows_key_code;
  p["key"] = dom.key;
  if (!dom.code.empty()) p["code"] = dom.code;
  if (dom.location) p["location"] = dom.location;
  if (event.modifiers & EVENTFLAG_IS_KEY_PAD) p["isKeypad"] = true;
  // Bit 30 of a Windows key message's lparam: the key was already down.
  if (event.type != KEYEVENT_KEYUP && (static_cast<uint32_t>(event.native_key_code) & (1u << 30))) {
    p["autoRepeat"] = true;
  }
  // Only KEYDOWN carries text. A rawKeyDown leaves typing to the character event that follows it.
  if (event.type == KEYEVENT_KEYDOWN) {
    // A key-down that types in the same event.
    std::u16string text =
        event.character ? std::u16string(1, event.character) : dom.text;
    // Control or Alt turn the key into a shortcut that types nothing. Shift alone still types, so
    // Shift+B sends "B".
    if (!text.empty() && !(event.modifiers & (EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN))) {
      p["text"] = ipcbase::UTF16ToUTF8(text);
      p["unmodifiedText"] = ipcbase::UTF16ToUTF8(text);
    }
  }
  return p;
}

Json MouseEventParams(const char* type, const CefMouseEvent& event, double screen_scale,
                      const char* button, int buttons, int click_count) {
  // Zero, negative and NaN scales all fail the test and fall back to 1, so coordinates are never
  // zeroed or negated.
  if (!(screen_scale > 0)) screen_scale = 1;
  Json p = {{"type", type},
            {"x", event.x * screen_scale},
            {"y", event.y * screen_scale},
            {"modifiers", DevToolsModifiers(event.modifiers)},
            {"button", button},
            {"buttons", buttons}};
  // clickCount is omitted for moves and wheels, which pass 0.
  if (click_count > 0) p["clickCount"] = click_count;
  return p;
}

// Non-character events are sent at once. A character event may send nothing (a high surrogate now
// waits) or two commands (U+FFFD, then this character).
void PageInput::Key(const CefKeyEvent& event) {
  if (event.type != KEYEVENT_CHAR) {
    sink_("Input.dispatchKeyEvent", KeyEventParams(event));
    return;
  }
  for (const std::u16string& text : characters_.Add(CharacterOf(event))) {
    sink_("Input.dispatchKeyEvent", CharEventParams(event, text));
  }
}

void PageInput::MouseClick(const CefMouseEvent& event, cef_mouse_button_type_t type,
                           bool mouse_up, int click_count, double screen_scale) {
  // Any button type other than left or middle is treated as right.
  const char* name = type == MBT_LEFT ? "left" : type == MBT_MIDDLE ? "middle" : "right";
  int bit = type == MBT_LEFT ? kLeftButtonBit : type == MBT_MIDDLE ? kMiddleButtonBit
                                                                   : kRightButtonBit;
  // The event's own flags give the other held buttons, and this button is added or removed from
  // them explicitly. buttons_ separately remembers what this object saw pressed, for moves and
  // capture loss.
  int buttons = ButtonsFromFlags(event.modifiers);
  if (mouse_up) {
    buttons &= ~bit;
    buttons_ &= ~bit;
  } else {
    buttons |= bit;
    buttons_ |= bit;
  }
  last_x_ = event.x;
  last_y_ = event.y;
  sink_("Input.dispatchMouseEvent",
        MouseEventParams(mouse_up ? "mouseReleased" : "mousePressed", event, screen_scale, name,
                         buttons, std::max(1, click_count)));
}

void PageInput::MouseMove(const CefMouseEvent& event, bool mouse_leave, double screen_scale) {
  // A leave is sent at (-1, -1), but last_x_/last_y_ keep the real position so that CaptureLost
  // releases where the pointer actually was.
  CefMouseEvent at = event;
  if (mouse_leave) {
    at.x = -1;
    at.y = -1;
  }
  last_x_ = event.x;
  last_y_ = event.y;
  // buttons_ keeps a pressed button held even when the move's flags omit it. button names the
  // first held button in the order left, right, middle.
  int buttons = ButtonsFromFlags(event.modifiers) | buttons_;
  const char* button = (buttons & kLeftButtonBit)     ? "left"
                       : (buttons & kRightButtonBit)  ? "right"
                       : (buttons & kMiddleButtonBit) ? "middle"
                                                      : "none";
  sink_("Input.dispatchMouseEvent",
        MouseEventParams("mouseMoved", at, screen_scale, button, buttons, 0));
}

void PageInput::MouseWheel(const CefMouseEvent& event, int delta_x, int delta_y,
                           double screen_scale) {
  // Windows wheel deltas grow upwards / leftwards; the page's scroll
  // deltas grow downwards / rightwards.
  Json params = MouseEventParams("mouseWheel", event, screen_scale, "none",
                                 ButtonsFromFlags(event.modifiers), 0);
  // A delta_y of 120 at scale 2 becomes deltaY -240.
  params["deltaX"] = -delta_x * screen_scale;
  params["deltaY"] = -delta_y * screen_scale;
  sink_("Input.dispatchMouseEvent", std::move(params));
}

void PageInput::Focus(bool focus) {
  // The first call always sends, even for false. After that only a change sends.
  if (focus_sent_ && focused_ == focus) return;
  focus_sent_ = true;
  focused_ = focus;
  sink_("Emulation.setFocusEmulationEnabled", {{"enabled", focus}});
}

void PageInput::CaptureLost(double screen_scale) {
  // Each held button gets its own mouseReleased, reporting the buttons still held after it: with
  // left and right held, left is released with buttons 2 and then right with 0.
  if (buttons_ == 0) return;
  CefMouseEvent at;
  at.x = last_x_;
  at.y = last_y_;
  for (auto [bit, name] : {std::pair{kLeftButtonBit, "left"}, std::pair{kRightButtonBit, "right"},
                           std::pair{kMiddleButtonBit, "middle"}}) {
    if (!(buttons_ & bit)) continue;
    buttons_ &= ~bit;
    sink_("Input.dispatchMouseEvent",
          MouseEventParams("mouseReleased", at, screen_scale, name, buttons_, 1));
  }
}

}  // namespace cef_engine
