/*
 * Holds at most one platform shared-memory region at a time. Open finds the host's mapping by
 * name, Map creates the view, and Close releases both; the accessors report null and 0 while
 * nothing is open. Failures are logged with the platform's last error and returned as false.
 */
#include "browser/shared_memory.h"

#include "ipc/base/logging.h"
#include "ipc/base/platform/error.h"
#include "ipc/base/utf_string_conversions.h"

namespace vemo {

SharedMemory::SharedMemory() = default;

SharedMemory::~SharedMemory() { Close(); }

bool SharedMemory::Open(const std::string& name_utf8, bool read_only) {
  if (mapped_file_ != nullptr) {
    // Opening over an open mapping would lose it; the caller closes first.
    LOG(ERROR_REPORT) << "Check failed: mapped_file_ == NULL. ";
    return false;
  }
  // Name and access are recorded before the attempt, so after a failed Open name() still reports
  // the name that was tried.
  name_ = ipcbase::UTF8ToUTF16(name_utf8);
  read_only_ = read_only;
  mapped_file_ = ipcbase::platform::SharedMemoryRegion::Open(name_, read_only);
  if (mapped_file_ == nullptr) {
    LOG(WARNING) << "cannot open shared memory \"" << name_utf8
                 << "\": error " << ipcbase::platform::GetLastError();
    return false;
  }
  return true;
}

bool SharedMemory::Map(size_t bytes) {
  // Nothing open gives false without a log line, unlike a failed map.
  if (mapped_file_ == nullptr) return false;
  if (!mapped_file_->Map(bytes)) {
    LOG(WARNING) << "cannot map " << bytes << " bytes of shared memory \""
                 << ipcbase::UTF16ToUTF8(name_)
                 << "\": error " << ipcbase::platform::GetLastError();
    return false;
  }
  return true;
}

void SharedMemory::Close() {
  // Destroying the region unmaps its view and closes the mapping.
  mapped_file_.reset();
}

void* SharedMemory::memory() const {
  return mapped_file_ ? mapped_file_->memory() : nullptr;
}

size_t SharedMemory::mapped_size() const {
  return mapped_file_ ? mapped_file_->mapped_size() : 0;
}

}  // namespace vemo
