// vemo::AchievementImageReadHandler: the bytes of one achievement image, as
// a stream that the engine reads for an <img src="https://vemo/...">.
//
// The image is fetched from the host with the synchronous
// ViewHostMsg_GetAchievementImage, once, at the first Read; Seek, Tell and
// Eof then work on those bytes. Before that first Read the handler is empty
// (Eof true, Tell 0) and cannot seek. A failed fetch leaves it empty for
// good: the image is served with no bytes, and the host is not asked again.
//
// Owned by the engine through CefStreamReader::CreateForHandler (reference
// counted). `owner` must outlive every handler (it is the process).
//
// Threads: any; every operation runs under lock_. The fetch blocks its
// caller (the engine's IO thread) until the host answers or the channel
// fails, and holds lock_ meanwhile, so a concurrent caller waits for the
// same fetch instead of starting another.
#ifndef BROWSER_ACHIEVEMENT_IMAGE_READ_HANDLER_H_
#define BROWSER_ACHIEVEMENT_IMAGE_READ_HANDLER_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "browser/window_owner.h"
#include "cef/include/cef_stream.h"
#include "ipc/base/lock.h"

namespace vemo {

class AchievementImageReadHandler : public CefReadHandler {
 public:
  AchievementImageReadHandler(WindowOwner* owner, uint32_t achievement_id);

  // CefReadHandler.
  // Copies up to n whole items of `size` bytes; returns how many. The first
  // call fetches the image.
  size_t Read(void* ptr, size_t size, size_t n) override;
  // 0, or -1 (position kept) before the first Read, for a position outside
  // 0..length, or an unknown whence. SEEK_END moves |offset| back from the
  // end, whatever the sign of offset.
  int Seek(int64_t offset, int whence) override;
  int64_t Tell() override;
  int Eof() override;
  // Reading may wait for the host.
  bool MayBlock() override { return true; }

 private:
  // Asks the host for the image; called with lock_ held.
  void FetchLocked();

  WindowOwner* const owner_;
  ipcbase::Lock lock_;
  // Guarded by lock_.
  int64_t offset_ = 0;  // read position in data_
  int64_t length_ = 0;  // bytes in data_; 0 until fetched
  const uint32_t achievement_id_;
  bool fetched_ = false;  // the host has been asked
  std::vector<char> data_;

  IMPLEMENT_REFCOUNTING(AchievementImageReadHandler);
};

}  // namespace vemo

#endif  // BROWSER_ACHIEVEMENT_IMAGE_READ_HANDLER_H_
