#include "ipc/base/test/process_memory.h"

#include "ipc/base/platform/windows_win.h"

// Version 2 maps GetProcessMemoryInfo to K32GetProcessMemoryInfo in kernel32
// (no psapi library to link).
#define PSAPI_VERSION 2
#include <psapi.h>

namespace ipcbase::test {

uint64_t ProcessMemoryBytes() {
  // PagefileUsage is the process's commit charge.
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters))) return 0;
  return counters.PagefileUsage;
}

}  // namespace ipcbase::test
