#include "ipc/base/log_file_writer.h"

#include <utility>

namespace logging {

LogFileWriter::LogFileWriter(std::filesystem::path default_path,
                             std::filesystem::path fallback_path)
    : LogFileWriter(std::move(default_path), std::move(fallback_path),
                    &ipcbase::platform::SystemMutex::Create, &ipcbase::platform::AppendFile::Open) {}

LogFileWriter::LogFileWriter(std::filesystem::path default_path,
                             std::filesystem::path fallback_path, MutexFactory make_mutex,
                             FileOpener open_file)
    : default_path_(std::move(default_path)),
      fallback_path_(std::move(fallback_path)),
      make_mutex_(std::move(make_mutex)),
      open_file_(std::move(open_file)) {}

std::u16string LogFileWriter::MutexName(const std::filesystem::path& log_path) {
  // "Global\" puts the mutex in the namespace that every session shares.
  std::u16string name = u"Global\\";
  for (char16_t c : log_path.generic_u16string()) name += (c == u'\\') ? u'/' : c;
  return name;
}

void LogFileWriter::Write(const std::string& line) {
  // Taken first and always: without the system-wide mutex the threads of
  // this process must still not write into each other's lines.
  std::lock_guard<std::mutex> hold(write_lock_);
  ipcbase::platform::SystemMutex* mutex = EnsureMutex();
  if (mutex) mutex->Acquire();
  if (ipcbase::platform::AppendFile* file = EnsureFile()) file->Append(line);
  if (mutex) mutex->Release();
}

ipcbase::platform::SystemMutex* LogFileWriter::EnsureMutex() {
  if (!mutex_tried_) {
    mutex_tried_ = true;
    mutex_ = make_mutex_(MutexName(default_path_));
  }
  return mutex_.get();
}

ipcbase::platform::AppendFile* LogFileWriter::EnsureFile() {
  if (!file_) {
    file_ = open_file_(default_path_);
    if (!file_) file_ = open_file_(fallback_path_);
  }
  return file_.get();
}

}  // namespace logging
