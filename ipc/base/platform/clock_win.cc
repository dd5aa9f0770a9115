/*
 * Implements the runtime's clocks on Windows with direct system calls, joining each FILETIME's two
 * 32-bit halves into one 64-bit count.
 */
#include "ipc/base/platform/clock.h"

#include "ipc/base/platform/windows_win.h"
#include <timeapi.h>

namespace ipcbase::platform {

uint32_t TickCountMs() {
  // The default timer resolution is kept: the process never changes it.
  return ::timeGetTime();
}

uint64_t SystemTimeAsFileTime() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

uint64_t ThreadCpuTimeNs() {
  FILETIME created, exited, kernel, user;
  // A failed query reports 0 nanoseconds, not an error.
  if (!::GetThreadTimes(::GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto as_100ns = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  // Kernel and user times are summed, then multiplied by 100: 1.5 ms is 15,000 units, 1,500,000
  // ns.
  return (as_100ns(kernel) + as_100ns(user)) * 100u;
}

LocalTimeFields LocalTimeNow() {
  SYSTEMTIME local;
  ::GetLocalTime(&local);
  // The SYSTEMTIME WORD fields widen to int.
  return LocalTimeFields{local.wYear, local.wMonth,  local.wDay,
                         local.wHour, local.wMinute, local.wSecond};
}

}  // namespace ipcbase::platform
