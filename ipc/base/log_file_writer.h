// logging::LogFileWriter: appends whole log lines to one file.
//
// Between processes the lines are serialised by a system-wide mutex named
// after the file; between the threads of this process by a lock of its own,
// which holds whether or not the system-wide mutex could be made. The mutex
// is made once, on the first line: when it cannot be made (on POSIX it is a
// file beside the log, in a folder that may not be writable) the writer
// goes on without it instead of failing the same way again on every line.
// The file is opened on the first line, at the default path or else at the
// fallback path, and again on a later line while neither can be opened.
//
// Owned by the logging facility (one per process, never destroyed); any
// thread may call Write. The factories are there for tests.
#ifndef IPC_BASE_LOG_FILE_WRITER_H_
#define IPC_BASE_LOG_FILE_WRITER_H_

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "ipc/base/platform/log_file.h"

namespace logging {

class LogFileWriter {
 public:
  using MutexFactory =
      std::function<std::unique_ptr<ipcbase::platform::SystemMutex>(const std::u16string& name)>;
  using FileOpener = std::function<std::unique_ptr<ipcbase::platform::AppendFile>(
      const std::filesystem::path& path)>;

  // With the platform layer's mutex and file.
  LogFileWriter(std::filesystem::path default_path, std::filesystem::path fallback_path);
  LogFileWriter(std::filesystem::path default_path, std::filesystem::path fallback_path,
                MutexFactory make_mutex, FileOpener open_file);
  LogFileWriter(const LogFileWriter&) = delete;
  LogFileWriter& operator=(const LogFileWriter&) = delete;

  // Any thread: appends `line` whole (it carries its own line end).
  void Write(const std::string& line);

  // The system-wide mutex's name for a log file: "Global\" followed by the
  // path with forward slashes (a backslash may not appear in the name).
  static std::u16string MutexName(const std::filesystem::path& log_path);

 private:
  ipcbase::platform::SystemMutex* EnsureMutex();
  ipcbase::platform::AppendFile* EnsureFile();

  const std::filesystem::path default_path_;
  const std::filesystem::path fallback_path_;
  const MutexFactory make_mutex_;
  const FileOpener open_file_;
  std::mutex write_lock_;  // held for each whole line; guards the members below
  bool mutex_tried_ = false;
  std::unique_ptr<ipcbase::platform::SystemMutex> mutex_;
  std::unique_ptr<ipcbase::platform::AppendFile> file_;
};

}  // namespace logging

#endif  // IPC_BASE_LOG_FILE_WRITER_H_
