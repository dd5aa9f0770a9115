// The user's input settings and key state, as input translation reads them:
// which keys are down or toggled on (GetKeyState), and the rectangle and
// time within which two clicks make a double click (GetSystemMetrics
// SM_CXDOUBLECLK / SM_CYDOUBLECLK, GetDoubleClickTime).
//
// Windows asks the system. The POSIX stand-in has no keyboard of its own: it
// keeps a process-wide key state from the key messages the host forwards
// (TrackKeyMessage), and answers Windows' default double-click settings.
//
// Any thread; the key state is one per process.
#ifndef IPC_BASE_PLATFORM_INPUT_STATE_H_
#define IPC_BASE_PLATFORM_INPUT_STATE_H_

#include <cstdint>

namespace ipcbase::platform {

// GetKeyState(virtual_key): bit 15 set while the key is down, bit 0 set while
// a toggle key (caps lock, num lock, scroll lock) is on. The generic VK_SHIFT,
// VK_CONTROL and VK_MENU are down while either of their left and right keys
// is. Out-of-range keys read 0.
int16_t KeyState(int virtual_key);

// A key message the host forwarded: WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN or
// WM_SYSKEYUP with its wparam (virtual key) and lparam (scan code in bits
// 16..23, extended-key bit 24); other messages are ignored. POSIX: a down
// marks the key down and, when it was up, flips a toggle key's state; an up
// marks it up. Shift, control and alt are kept per side, the side taken from
// the scan code (shift: 0x36 is the right key) or the extended bit (control,
// alt: set for the right key), as Windows does. Windows: nothing (the
// system keeps the state).
void TrackKeyMessage(uint32_t message, uint64_t wparam, uint64_t lparam);

// Tests: every key up and every toggle off (POSIX); nothing on Windows.
void ResetKeyStateForTesting();

struct DoubleClickMetrics {
  int width;         // pixels, the whole rectangle around the first click
  int height;
  uint32_t time_ms;  // longest time between the two clicks
};

// POSIX: Windows' defaults, 4 x 4 pixels and 500 ms.
DoubleClickMetrics GetDoubleClickMetrics();

}  // namespace ipcbase::platform

#endif  // IPC_BASE_PLATFORM_INPUT_STATE_H_
