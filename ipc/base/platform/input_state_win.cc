#include "ipc/base/platform/input_state.h"

#include "ipc/base/platform/windows_win.h"

namespace ipcbase::platform {

int16_t KeyState(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 0xFF) return 0;
  return static_cast<int16_t>(::GetKeyState(virtual_key));
}

// The system updates the key state from the process's own input.
void TrackKeyMessage(uint32_t, uint64_t, uint64_t) {}

void ResetKeyStateForTesting() {}

DoubleClickMetrics GetDoubleClickMetrics() {
  return {::GetSystemMetrics(SM_CXDOUBLECLK), ::GetSystemMetrics(SM_CYDOUBLECLK),
          static_cast<uint32_t>(::GetDoubleClickTime())};
}

}  // namespace ipcbase::platform
