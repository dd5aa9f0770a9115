#include "ipc/base/test/process_memory.h"

#include <unistd.h>

#include <fstream>

namespace ipcbase::test {

uint64_t ProcessMemoryBytes() {
  // The first field of statm is the virtual size in pages: an untouched
  // allocation counts there, not in the resident set.
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  if (!(statm >> pages)) return 0;
  return pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace ipcbase::test
