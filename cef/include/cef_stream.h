// Readable byte streams over memory, a file or a handler of one's own.
#ifndef CEF_INCLUDE_CEF_STREAM_H_
#define CEF_INCLUDE_CEF_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>  // SEEK_SET, SEEK_CUR, SEEK_END

#include "cef/include/cef_base.h"

// The source behind a stream made with CefStreamReader::CreateForHandler.
// The reader passes every call through unchanged; the handler decides
// its own thread-safety (a reader may be used on any thread).
class CefReadHandler : public virtual CefBaseRefCounted {
 public:
  // Reads up to n items of size bytes each into ptr; returns how many whole
  // items were read (0 at the end or on error).
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
  // Moves the position: whence is SEEK_SET, SEEK_CUR or SEEK_END. Returns 0
  // on success, non-zero on failure.
  virtual int Seek(int64_t offset, int whence) = 0;
  // The position in bytes.
  virtual int64_t Tell() = 0;
  // Non-zero at the end of the data.
  virtual int Eof() = 0;
  // True when Read may block (wait for a file, a network, another process),
  // so callers keep it off threads that must not block.
  virtual bool MayBlock() = 0;
};

// A stream to read from. Any thread, one caller at a time.
class CefStreamReader : public virtual CefBaseRefCounted {
 public:
  // Over the file at fileName (opened now, read-only, binary); null when it
  // cannot be opened.
  static CefRefPtr<CefStreamReader> CreateForFile(const CefString& fileName);
  // Over a copy of size bytes at data (null data or size 0: an empty
  // stream). Never null.
  static CefRefPtr<CefStreamReader> CreateForData(void* data, size_t size);
  // Over handler (null when handler is null).
  static CefRefPtr<CefStreamReader> CreateForHandler(CefRefPtr<CefReadHandler> handler);

  // As CefReadHandler. For files and data, Seek fails (-1, position kept)
  // for an unknown whence or a position before the start; data streams
  // also refuse positions past their end (files allow them, reading
  // nothing there).
  virtual size_t Read(void* ptr, size_t size, size_t n) = 0;
  virtual int Seek(int64_t offset, int whence) = 0;
  virtual int64_t Tell() = 0;
  virtual int Eof() = 0;
  // Files: true; data: false; handlers: the handler's answer.
  virtual bool MayBlock() = 0;
};

#endif  // CEF_INCLUDE_CEF_STREAM_H_
