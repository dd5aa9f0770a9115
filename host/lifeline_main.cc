// vemo-lifeline <host pid>: a stand-in for the host's own process, whose pid
// the host passes to the sub-process as --vemo_pid. Ending this process is
// how a host simulates its own death (HostSession::EndLifeline), and since it
// ends by itself once the host is gone, a host that crashes still takes the
// sub-process down with it. Exit code 0 when the host is gone, 2 for a bad
// argument.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "ipc/base/platform/process.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char* end = nullptr;
  const unsigned long pid = std::strtoul(argv[1], &end, 10);
  if (end == argv[1] || *end != '\0' || pid == 0 || pid > UINT32_MAX) return 2;
  auto host = ipcbase::platform::ProcessWatch::Open(static_cast<uint32_t>(pid));
  // A host that cannot be watched is gone already.
  while (host && !host->HasExited()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 0;
}
