/*
 * Turns mouse and key messages, given as message, wparam and lparam, into CEF mouse and key
 * events. Modifier flags come from the MK_ bits of wparam and from key states queried through an
 * InputSystem, whose Platform instance forwards to ipcbase::platform. InputTranslator remembers
 * the last mouse position for wheel events and counts consecutive left clicks in a ClickState. The
 * default constructor takes the process-wide ClickState, so every translator built that way shares
 * one click count; tests can pass their own InputSystem and ClickState.
 */
#include "browser/input_translator.h"

#include <cstdlib>

#include "ipc/base/platform/clock.h"

namespace vemo {
namespace {

// MK_* bits of a mouse message's wparam.
constexpr uint64_t kMkLButton = 0x0001;
constexpr uint64_t kMkRButton = 0x0002;
constexpr uint64_t kMkShift = 0x0004;
constexpr uint64_t kMkControl = 0x0008;
constexpr uint64_t kMkMButton = 0x0010;

// Virtual keys.
constexpr int kVkClear = 0x0C, kVkReturn = 0x0D;
constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12, kVkCapital = 0x14;
constexpr int kVkPrior = 0x21, kVkDown = 0x28, kVkInsert = 0x2D, kVkDelete = 0x2E;
constexpr int kVkLWin = 0x5B, kVkRWin = 0x5C;
constexpr int kVkNumpad0 = 0x60, kVkAdd = 0x6B, kVkSeparator = 0x6C, kVkDivide = 0x6F;
constexpr int kVkNumLock = 0x90;
constexpr int kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2, kVkRControl = 0xA3;
constexpr int kVkLMenu = 0xA4, kVkRMenu = 0xA5;

// Bit 24 of a key message's lparam marks an extended key.
constexpr uint64_t kExtendedKeyBit = uint64_t{1} << 24;

class PlatformInputSystem final : public InputSystem {
 public:
  void TrackKeyMessage(uint32_t message, uint64_t wparam, uint64_t lparam) override {
    ipcbase::platform::TrackKeyMessage(message, wparam, lparam);
  }
  int16_t KeyState(int virtual_key) const override {
    return ipcbase::platform::KeyState(virtual_key);
  }
  ipcbase::platform::DoubleClickMetrics DoubleClick() const override {
    return ipcbase::platform::GetDoubleClickMetrics();
  }
  uint32_t NowMs() const override { return ipcbase::platform::TickCountMs(); }
};

bool IsDown(const InputSystem& system, int vk) {
  // The high bit of the 16-bit state marks a key held down, so a held key reads as a negative
  // int16_t.
  return (static_cast<uint16_t>(system.KeyState(vk)) & 0x8000) != 0;
}

// The low bit marks a toggle key, such as Num Lock or Caps Lock, as on.
bool IsToggledOn(const InputSystem& system, int vk) { return (system.KeyState(vk) & 1) != 0; }

bool IsKeyPad(int vk, bool extended) {
  // Enter belongs to the pad only when the extended bit is set.
  if (vk == kVkReturn) return extended;
  if (vk == kVkClear || vk == kVkNumLock) return true;
  // Numpad0 through Divide (0x60..0x6F) are pad keys, all except Separator.
  if (vk >= kVkNumpad0 && vk <= kVkDivide) return vk != kVkSeparator;
  // The navigation keys of the numeric pad, which share their virtual keys
  // with the separate block and differ from it by the extended bit.
  if ((vk >= kVkPrior && vk <= kVkDown) || vk == kVkInsert || vk == kVkDelete) return !extended;
  return false;
}

// EVENTFLAG_IS_LEFT / EVENTFLAG_IS_RIGHT for a key with two sides.
uint32_t SideOf(int left_vk, int right_vk, const InputSystem& system) {
  // Left is checked first, so with both sides held the event says left.
  if (IsDown(system, left_vk)) return EVENTFLAG_IS_LEFT;
  if (IsDown(system, right_vk)) return EVENTFLAG_IS_RIGHT;
  return 0;
}

}  // namespace

InputSystem& InputSystem::Platform() {
  static PlatformInputSystem system;
  return system;
}

ClickState& ClickState::ForProcess() {
  static ClickState state;
  return state;
}

// The low word is read as signed 16 bits: 0xFFFF gives -1, not 65535.
int MouseX(uint64_t lparam) { return static_cast<int16_t>(lparam & 0xFFFF); }

int MouseY(uint64_t lparam) { return static_cast<int16_t>((lparam >> 16) & 0xFFFF); }

uint32_t MouseModifiers(uint64_t wparam, const InputSystem& system) {
  uint32_t flags = 0;
  if (wparam & kMkControl) flags |= EVENTFLAG_CONTROL_DOWN;
  if (wparam & kMkShift) flags |= EVENTFLAG_SHIFT_DOWN;
  if (IsDown(system, kVkMenu)) flags |= EVENTFLAG_ALT_DOWN;
  if (wparam & kMkLButton) flags |= EVENTFLAG_LEFT_MOUSE_BUTTON;
  if (wparam & kMkMButton) flags |= EVENTFLAG_MIDDLE_MOUSE_BUTTON;
  if (wparam & kMkRButton) flags |= EVENTFLAG_RIGHT_MOUSE_BUTTON;
  if (IsToggledOn(system, kVkNumLock)) flags |= EVENTFLAG_NUM_LOCK_ON;
  if (IsToggledOn(system, kVkCapital)) flags |= EVENTFLAG_CAPS_LOCK_ON;
  return flags;
}

uint32_t KeyModifiers(uint64_t wparam, uint64_t lparam, const InputSystem& system) {
  uint32_t flags = 0;
  if (IsDown(system, kVkShift)) flags |= EVENTFLAG_SHIFT_DOWN;
  if (IsDown(system, kVkControl)) flags |= EVENTFLAG_CONTROL_DOWN;
  if (IsDown(system, kVkMenu)) flags |= EVENTFLAG_ALT_DOWN;
  if (IsToggledOn(system, kVkNumLock)) flags |= EVENTFLAG_NUM_LOCK_ON;
  if (IsToggledOn(system, kVkCapital)) flags |= EVENTFLAG_CAPS_LOCK_ON;

  // Above 0xFF wparam is no virtual key, so only the held-key and lock flags above apply.
  if (wparam > 0xFF) return flags;  // not a virtual key
  const int vk = static_cast<int>(wparam);
  if (IsKeyPad(vk, (lparam & kExtendedKeyBit) != 0)) flags |= EVENTFLAG_IS_KEY_PAD;
  switch (vk) {
    case kVkShift:
      flags |= SideOf(kVkLShift, kVkRShift, system);
      break;
    case kVkControl:
      flags |= SideOf(kVkLControl, kVkRControl, system);
      break;
    case kVkMenu:
      flags |= SideOf(kVkLMenu, kVkRMenu, system);
      break;
    case kVkLWin:
      flags |= EVENTFLAG_IS_LEFT;
      break;
    case kVkRWin:
      flags |= EVENTFLAG_IS_RIGHT;
      break;
  }
  return flags;
}

InputTranslator::InputTranslator()
    : InputTranslator(&InputSystem::Platform(), &ClickState::ForProcess()) {}

InputTranslator::InputTranslator(InputSystem* system, ClickState* clicks)
    : system_(system), clicks_(clicks) {}

CefMouseEvent InputTranslator::MouseEventAt(int x, int y, uint32_t modifiers) const {
  CefMouseEvent event;
  event.x = x;
  event.y = y;
  event.modifiers = modifiers;
  return event;
}

CefMouseEvent InputTranslator::MouseMoved(uint64_t wparam, uint64_t lparam) {
  last_mouse_x_ = MouseX(lparam);
  last_mouse_y_ = MouseY(lparam);
  return MouseEventAt(last_mouse_x_, last_mouse_y_, MouseModifiers(wparam, *system_));
}

std::optional<MouseClick> InputTranslator::MouseButton(uint64_t message, uint64_t wparam,
                                                       uint64_t lparam) {
  // A double-click message is handled as a press; the click count, not the message type, tells the
  // engine it was a double click.
  if (message == kWmLButtonDblClk) message = kWmLButtonDown;
  if (message != kWmLButtonDown && message != kWmLButtonUp) return std::nullopt;
  const int x = MouseX(lparam);
  const int y = MouseY(lparam);
  const bool up = message == kWmLButtonUp;
  // A release reports the count of the press before it and leaves ClickState untouched; only
  // presses are counted.
  const int count = up ? clicks_->click_count : CountClick(x, y);
  last_mouse_x_ = x;
  last_mouse_y_ = y;
  return MouseClick{MouseEventAt(x, y, MouseModifiers(wparam, *system_)), MBT_LEFT, up, count};
}

int InputTranslator::CountClick(int x, int y) {
  const uint32_t now = system_->NowMs();
  const ipcbase::platform::DoubleClickMetrics metrics = system_->DoubleClick();
  // The time since the last click, in the clock's own modular arithmetic:
  // a click just after the 32-bit millisecond clock wraps still measures
  // its true distance from one just before.
  const uint32_t elapsed = now - clicks_->last_click_time;
  // A click continues the series if it lies within half the double-click width and height of the
  // series' first click and within the time limit of the previous click; with width 4, x may
  // differ by up to 2.
  const bool continues = std::abs(clicks_->last_click_x - x) <= metrics.width / 2 &&
                         std::abs(clicks_->last_click_y - y) <= metrics.height / 2 &&
                         elapsed <= metrics.time_ms;
  if (continues) {
    clicks_->click_count += 1;
  } else {
    clicks_->click_count = 1;
    clicks_->last_click_x = x;
    clicks_->last_click_y = y;
  }
  // The time is updated on each click, so a triple click needs each gap, not the whole run, within
  // the limit.
  clicks_->last_click_time = now;
  return clicks_->click_count;
}

CefMouseEvent InputTranslator::MouseWheel() const {
  // The wheel event carries no modifiers and sits at the last position set by MouseMoved or
  // MouseButton.
  return MouseEventAt(last_mouse_x_, last_mouse_y_, 0);
}

CefKeyEvent InputTranslator::KeyEvent(uint64_t message, uint64_t wparam, uint64_t lparam,
                                      uint64_t host_modifiers) {
  // Only a message that fits in 32 bits goes to the platform's key tracking; a wider one still
  // becomes an event.
  if (message <= UINT32_MAX) {
    system_->TrackKeyMessage(static_cast<uint32_t>(message), wparam, lparam);
  }
  CefKeyEvent event;
  // Only the low 32 bits of wparam and lparam are kept.
  event.windows_key_code = static_cast<int>(static_cast<uint32_t>(wparam));
  event.native_key_code = static_cast<int>(static_cast<uint32_t>(lparam));
  event.is_system_key =
      message == kWmSysKeyDown || message == kWmSysKeyUp || message == kWmSysChar ? 1 : 0;
  if (message == kWmKeyDown || message == kWmSysKeyDown) {
    event.type = KEYEVENT_RAWKEYDOWN;
  } else if (message == kWmKeyUp || message == kWmSysKeyUp) {
    event.type = KEYEVENT_KEYUP;
  } else {
    event.type = KEYEVENT_CHAR;
  }
  uint32_t modifiers = KeyModifiers(wparam, lparam, *system_);
  // Host bits 1, 2 and 4 add Shift, Control and Alt on top of the key states, so a modifier the
  // host reports is set even when the local key state does not show it.
  if (host_modifiers & 1) modifiers |= EVENTFLAG_SHIFT_DOWN;
  if (host_modifiers & 2) modifiers |= EVENTFLAG_CONTROL_DOWN;
  if (host_modifiers & 4) modifiers |= EVENTFLAG_ALT_DOWN;
  event.modifiers = modifiers;
  return event;
}

}  // namespace vemo
