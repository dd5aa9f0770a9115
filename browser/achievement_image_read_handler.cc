/*
 * Serves one achievement image as a byte stream. The first Read calls FetchLocked, which sends a
 * synchronous request through owner_ and keeps the reply in data_. Every later Read, Seek, Tell
 * and Eof then works on offset_ and length_ over those bytes. Each method takes lock_ first, so
 * the fetch and every change of position happen one thread at a time.
 */
#include "browser/achievement_image_read_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ipc/base/logging.h"
#include "protocol/view_messages.h"

namespace vemo {

AchievementImageReadHandler::AchievementImageReadHandler(WindowOwner* owner,
                                                         uint32_t achievement_id)
    : owner_(owner), achievement_id_(achievement_id) {}

size_t AchievementImageReadHandler::Read(void* ptr, size_t size, size_t n) {
  ipcbase::AutoLock hold(lock_);
  // An item size of 0 returns before any fetch, so the host is not asked and the division below
  // never sees zero.
  if (size == 0) return 0;
  if (!fetched_) FetchLocked();
  const uint64_t left = static_cast<uint64_t>(length_ - offset_);
  // Only whole items are copied: with 10 bytes left and size 4, left / size is 2, so 8 bytes move
  // and 2 stay for a later Read.
  const size_t items = static_cast<size_t>(std::min<uint64_t>(n, left / size));
  if (items > 0) {
    std::memcpy(ptr, data_.data() + offset_, items * size);
    offset_ += static_cast<int64_t>(items * size);
  }
  return items;
}

int AchievementImageReadHandler::Seek(int64_t offset, int whence) {
  ipcbase::AutoLock hold(lock_);
  if (!fetched_) return -1;
  int64_t position;
  switch (whence) {
    case SEEK_SET:
      position = offset;
      break;
    case SEEK_CUR:
      // Both are at most the image's length, far from overflowing.
      if (offset > length_ || offset < -length_) return -1;
      position = offset_ + offset;
      break;
    case SEEK_END: {
      // The distance from the end, whichever way offset points.
      if (offset > length_ || offset < -length_) return -1;
      // With length 10, offsets 3 and -3 both give position 7.
      position = length_ - (offset < 0 ? -offset : offset);
      break;
    }
    default:
      return -1;
  }
  if (position < 0 || position > length_) return -1;
  offset_ = position;
  return 0;
}

int64_t AchievementImageReadHandler::Tell() {
  ipcbase::AutoLock hold(lock_);
  return offset_;
}

int AchievementImageReadHandler::Eof() {
  ipcbase::AutoLock hold(lock_);
  return offset_ >= length_ ? 1 : 0;
}

void AchievementImageReadHandler::FetchLocked() {
  // The reply's bytes land in data_; a failed send leaves it empty.
  if (!owner_->SendToHost(new ViewHostMsg_GetAchievementImage(achievement_id_, data_))) {
    LOG(WARNING) << "achievement image " << achievement_id_
                 << ": the host gave no image; serving it empty";
    data_.clear();
  }
  length_ = static_cast<int64_t>(data_.size());
  fetched_ = true;
}

}  // namespace vemo
