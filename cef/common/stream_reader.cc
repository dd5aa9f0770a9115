// The stream readers of CefStreamReader's factories.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <vector>

#include "cef/include/cef_stream.h"

namespace cef_internal {
namespace {

// The position whence and offset name in a stream of size bytes at pos, or
// -1 when whence is unknown or the sum overflows.
int64_t SeekTarget(int64_t pos, int64_t size, int64_t offset, int whence) {
  // Example: at pos 10 in a 20-byte stream, SEEK_END with offset -5 gives 15. A negative result is
  // possible and is left to the caller to reject.
  int64_t base = 0;
  switch (whence) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = pos; break;
    case SEEK_END: base = size; break;
    default: return -1;
  }
  // The check runs before the addition, so the signed sum never overflows.
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) ||
      (offset < 0 && base < std::numeric_limits<int64_t>::min() - offset)) {
    return -1;
  }
  return base + offset;
}

// A copy of the bytes it was made with.
class DataReader : public CefStreamReader {
 public:
  // The bytes are copied into data_, so the caller's buffer is not needed after construction.
  DataReader(const void* data, size_t size)
      : data_(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size) {}

  size_t Read(void* ptr, size_t size, size_t n) override {
    std::lock_guard<std::mutex> hold(lock_);
    if (size == 0 || !ptr) return 0;
    // Only whole items are copied. With size 4, n 3 and 10 bytes left, 2 items (8 bytes) are read
    // and the last 2 bytes stay unread. pos_ never exceeds the data size, so the subtraction
    // cannot wrap.
    const size_t items = std::min(n, (data_.size() - pos_) / size);
    if (items > 0) {
      std::memcpy(ptr, data_.data() + pos_, items * size);
      pos_ += items * size;
    }
    return items;
  }
  int Seek(int64_t offset, int whence) override {
    std::lock_guard<std::mutex> hold(lock_);
    const int64_t target =
        SeekTarget(static_cast<int64_t>(pos_), static_cast<int64_t>(data_.size()), offset, whence);
    // Targets before the start or past the end fail and leave the position unchanged.
    if (target < 0 || target > static_cast<int64_t>(data_.size())) return -1;
    pos_ = static_cast<size_t>(target);
    return 0;
  }
  int64_t Tell() override {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int64_t>(pos_);
  }
  int Eof() override {
    std::lock_guard<std::mutex> hold(lock_);
    // Eof is reported once the position reaches the end of the copied data.
    return pos_ >= data_.size() ? 1 : 0;
  }
  bool MayBlock() override { return false; }

 private:
  std::mutex lock_;
  const std::vector<uint8_t> data_;
  size_t pos_ = 0;

  IMPLEMENT_REFCOUNTING(DataReader);
};

// A file opened for reading; its size is taken when opened.
class FileReader : public CefStreamReader {
 public:
  // False when the file cannot be opened.
  bool Open(const std::filesystem::path& path) {
    if (!file_.open(path, std::ios::in | std::ios::binary)) return false;
    // The size is measured by seeking to the end and back to 0; if either seek fails, Open returns
    // false.
    const auto end = file_.pubseekoff(0, std::ios::end, std::ios::in);
    if (end == std::streampos(-1) ||
        file_.pubseekpos(0, std::ios::in) == std::streampos(-1)) {
      return false;
    }
    size_ = static_cast<int64_t>(end);
    return true;
  }

  size_t Read(void* ptr, size_t size, size_t n) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Rejects a request whose byte count n * size would overflow size_t, returning 0.
    if (size == 0 || !ptr || n > std::numeric_limits<size_t>::max() / size) return 0;
    const std::streamsize want =
        static_cast<std::streamsize>(std::min<size_t>(n * size, std::numeric_limits<std::streamsize>::max()));
    const std::streamsize got = file_.sgetn(static_cast<char*>(ptr), want);
    if (got > 0) pos_ += got;
    // Returns got / size whole items, while pos_ advances by every byte read.
    return got > 0 ? static_cast<size_t>(got) / size : 0;
  }
  int Seek(int64_t offset, int whence) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Unlike the data reader, only negative targets are refused here. A target past size_ goes to
    // the filebuf, and pos_ changes only if that seek succeeds.
    const int64_t target = SeekTarget(pos_, size_, offset, whence);
    if (target < 0) return -1;
    if (file_.pubseekpos(static_cast<std::streamoff>(target), std::ios::in) == std::streampos(-1)) {
      return -1;
    }
    pos_ = target;
    return 0;
  }
  int64_t Tell() override {
    std::lock_guard<std::mutex> hold(lock_);
    return pos_;
  }
  int Eof() override {
    std::lock_guard<std::mutex> hold(lock_);
    // The end is judged against the size measured at Open.
    return pos_ >= size_ ? 1 : 0;
  }
  // Reading a file can block, so this reader reports true.
  bool MayBlock() override { return true; }

 private:
  std::mutex lock_;
  std::filebuf file_;
  int64_t size_ = 0;
  int64_t pos_ = 0;

  IMPLEMENT_REFCOUNTING(FileReader);
};

// Everything goes to the handler.
class HandlerReader : public CefStreamReader {
 public:
  // Every call is forwarded to the handler, and its results are returned unchanged.
  explicit HandlerReader(CefRefPtr<CefReadHandler> handler) : handler_(handler) {}

  size_t Read(void* ptr, size_t size, size_t n) override { return handler_->Read(ptr, size, n); }
  int Seek(int64_t offset, int whence) override { return handler_->Seek(offset, whence); }
  int64_t Tell() override { return handler_->Tell(); }
  int Eof() override { return handler_->Eof(); }
  bool MayBlock() override { return handler_->MayBlock(); }

 private:
  const CefRefPtr<CefReadHandler> handler_;

  IMPLEMENT_REFCOUNTING(HandlerReader);
};

}  // namespace
}  // namespace cef_internal

CefRefPtr<CefStreamReader> CefStreamReader::CreateForFile(const CefString& fileName) {
  // An empty name, or a file that cannot be opened, gives nullptr. The name is converted to a path
  // through its UTF-16 form.
  if (fileName.empty()) return nullptr;
  CefRefPtr<cef_internal::FileReader> reader = new cef_internal::FileReader();
  if (!reader->Open(std::filesystem::path(fileName.ToString16()))) return nullptr;
  return reader.get();
}

CefRefPtr<CefStreamReader> CefStreamReader::CreateForData(void* data, size_t size) {
  // Null data gives an empty reader rather than nullptr.
  if (!data) size = 0;
  return new cef_internal::DataReader(data, size);
}

CefRefPtr<CefStreamReader> CefStreamReader::CreateForHandler(CefRefPtr<CefReadHandler> handler) {
  // A null handler gives nullptr.
  if (!handler) return nullptr;
  return new cef_internal::HandlerReader(handler);
}
