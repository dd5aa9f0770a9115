// The window's handle on the named mapping the host created for its paint
// surface: open by name, map a given number of bytes, close, open again.
//
// Owned by the window's PaintSurface. Main (UI) thread only.
//
// A thin layer over ipcbase::platform::SharedMemoryRegion, which already
// refuses a view larger than the mapping (so painting never faults on a
// mapping the host made too small). What this class adds is the window's
// usage rules: one mapping at a time, reusable after Close, failures logged.
#ifndef BROWSER_SHARED_MEMORY_H_
#define BROWSER_SHARED_MEMORY_H_

#include <cstddef>
#include <memory>
#include <string>

#include "ipc/base/platform/shared_memory.h"
#include "ipc/base/string16.h"

namespace vemo {

class SharedMemory {
 public:
  SharedMemory();
  ~SharedMemory();  // Close()
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  // Opens the existing mapping `name_utf8` (read-only or read-write), nothing
  // mapped yet. False when a mapping is open already (a failed check is
  // logged and the open one is kept) or when there is no such mapping.
  bool Open(const std::string& name_utf8, bool read_only);

  // Maps the first `bytes` bytes of the open mapping. False when nothing is
  // open, a view is mapped already, `bytes` is 0 or the mapping is smaller
  // than `bytes`.
  bool Map(size_t bytes);

  // Unmaps the view and closes the mapping, whichever of them exist. The
  // object can Open again afterwards.
  void Close();

  bool is_open() const { return mapped_file_ != nullptr; }
  // The mapped view or null; its size in bytes or 0.
  void* memory() const;
  size_t mapped_size() const;
  // The name of the last Open (UTF-16) and its access.
  const string16& name() const { return name_; }
  bool read_only() const { return read_only_; }

 private:
  string16 name_;
  // The open mapping; null when closed. (Named after the Windows mapping
  // handle it stands for: the failed-check line names it.)
  std::unique_ptr<ipcbase::platform::SharedMemoryRegion> mapped_file_;
  bool read_only_ = false;
};

}  // namespace vemo

#endif  // BROWSER_SHARED_MEMORY_H_
