// Test support: how much memory the system has promised this process, for
// tests that a peer's words alone cannot make the process grow.
#ifndef IPC_BASE_TEST_PROCESS_MEMORY_H_
#define IPC_BASE_TEST_PROCESS_MEMORY_H_

#include <cstdint>

namespace ipcbase::test {

// The process's committed memory in bytes: what an allocation costs at
// once, touched or not (Linux: the virtual size; Windows: the private
// commit charge). 0 when it cannot be read.
uint64_t ProcessMemoryBytes();

}  // namespace ipcbase::test

#endif  // IPC_BASE_TEST_PROCESS_MEMORY_H_
