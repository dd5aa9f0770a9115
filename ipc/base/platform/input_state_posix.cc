#include "ipc/base/platform/input_state.h"

#include <array>
#include <atomic>

namespace ipcbase::platform {
namespace {

constexpr uint32_t kWmKeyDown = 0x0100;
constexpr uint32_t kWmKeyUp = 0x0101;
constexpr uint32_t kWmSysKeyDown = 0x0104;
constexpr uint32_t kWmSysKeyUp = 0x0105;

constexpr int kVkShift = 0x10, kVkControl = 0x11, kVkMenu = 0x12;
constexpr int kVkCapital = 0x14, kVkNumLock = 0x90, kVkScroll = 0x91;
constexpr int kVkLShift = 0xA0, kVkRShift = 0xA1;
constexpr int kVkLControl = 0xA2, kVkRControl = 0xA3;
constexpr int kVkLMenu = 0xA4, kVkRMenu = 0xA5;
constexpr uint32_t kRightShiftScanCode = 0x36;

constexpr uint8_t kDown = 0x80;
constexpr uint8_t kToggled = 0x01;

// One byte per virtual key. Written only by TrackKeyMessage; atomics so that
// a reader on another thread never sees a torn or stale-forever value.
std::array<std::atomic<uint8_t>, 256> g_keys{};

bool IsToggleKey(int vk) { return vk == kVkCapital || vk == kVkNumLock || vk == kVkScroll; }

// The key of one side that a message for a generic modifier stands for.
int SidedKey(int vk, uint64_t lparam) {
  const bool extended = (lparam >> 24) & 1;
  const uint32_t scan_code = (lparam >> 16) & 0xFF;
  switch (vk) {
    case kVkShift:
      return scan_code == kRightShiftScanCode ? kVkRShift : kVkLShift;
    case kVkControl:
      return extended ? kVkRControl : kVkLControl;
    case kVkMenu:
      return extended ? kVkRMenu : kVkLMenu;
    default:
      return vk;
  }
}

void SetDown(int vk, bool down) {
  const uint8_t old = g_keys[vk].load(std::memory_order_relaxed);
  uint8_t now = down ? uint8_t(old | kDown) : uint8_t(old & ~kDown);
  // A toggle key flips when it goes down, not on the repeats of a held key.
  if (down && !(old & kDown) && IsToggleKey(vk)) now ^= kToggled;
  g_keys[vk].store(now, std::memory_order_relaxed);
}

bool IsDown(int vk) { return g_keys[vk].load(std::memory_order_relaxed) & kDown; }

}  // namespace

int16_t KeyState(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 0xFF) return 0;
  uint8_t state = g_keys[virtual_key].load(std::memory_order_relaxed);
  switch (virtual_key) {
    case kVkShift:
      if (IsDown(kVkLShift) || IsDown(kVkRShift)) state |= kDown;
      break;
    case kVkControl:
      if (IsDown(kVkLControl) || IsDown(kVkRControl)) state |= kDown;
      break;
    case kVkMenu:
      if (IsDown(kVkLMenu) || IsDown(kVkRMenu)) state |= kDown;
      break;
  }
  const uint16_t bits = uint16_t((state & kDown ? 0x8000u : 0u) | (state & kToggled ? 1u : 0u));
  return static_cast<int16_t>(bits);
}

void TrackKeyMessage(uint32_t message, uint64_t wparam, uint64_t lparam) {
  const bool down = message == kWmKeyDown || message == kWmSysKeyDown;
  const bool up = message == kWmKeyUp || message == kWmSysKeyUp;
  if ((!down && !up) || wparam > 0xFF) return;
  SetDown(SidedKey(static_cast<int>(wparam), lparam), down);
}

void ResetKeyStateForTesting() {
  for (auto& key : g_keys) key.store(0, std::memory_order_relaxed);
}

DoubleClickMetrics GetDoubleClickMetrics() { return {4, 4, 500}; }

}  // namespace ipcbase::platform
