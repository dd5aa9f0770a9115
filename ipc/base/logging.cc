#include "ipc/base/logging.h"

#include <cstdio>
#include <filesystem>

#include "ipc/base/log_file_writer.h"
#include "ipc/base/platform/clock.h"
#include "ipc/base/platform/process.h"

namespace logging {
namespace {

const char* const kSeverityNames[LOG_NUM_SEVERITIES] = {"INFO", "WARNING", "ERROR",
                                                         "ERROR_REPORT", "FATAL"};

// The process-wide log file writer: made on first use by whichever thread
// logs first, and kept until the process ends (never destroyed, so that
// statements from static destructors still find it).
LogFileWriter& LogFile() {
  static LogFileWriter* writer = [] {
    std::filesystem::path exe = ipcbase::platform::ExecutablePath();
    std::filesystem::path default_path =
        exe.empty() ? std::filesystem::path("debug.log") : exe.parent_path() / "debug.log";
    return new LogFileWriter(default_path, std::filesystem::path(".") / "debug.log");
  }();
  return *writer;
}

LogObserverForTesting g_observer = nullptr;

// The source file's base name: the compiled-in path after its last separator.
const char* BaseName(const char* file) {
  const char* base = file;
  for (const char* p = file; *p; ++p) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  return base;
}

}  // namespace

const char* SeverityName(LogSeverity severity) {
  if (severity >= 0 && severity < LOG_NUM_SEVERITIES) return kSeverityNames[severity];
  return "UNKNOWN";
}

void SetLogObserverForTesting(LogObserverForTesting observer) { g_observer = observer; }

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : severity_(severity) {
  Init(file, line);
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity, std::string* result)
    : severity_(severity) {
  Init(file, line);
  stream_ << "Check failed: " << *result;
  delete result;
}

void LogMessage::Init(const char* file, int line) {
  ipcbase::platform::LocalTimeFields now = ipcbase::platform::LocalTimeNow();
  char prefix[32];
  std::snprintf(prefix, sizeof(prefix), "[%02d%02d/%02d%02d%02d:", now.month, now.day,
                now.hour, now.minute, now.second);
  stream_ << prefix << SeverityName(severity_) << ':' << BaseName(file) << '(' << line
          << ")] ";
}

LogMessage::~LogMessage() {
  if (severity_ < kMinLogLevel) return;
  stream_ << '\n';
  std::string line = stream_.str();
  if (severity_ >= LOG_ERROR) ipcbase::platform::WriteToStandardError(line);
  LogFile().Write(line);
  if (g_observer) g_observer(severity_, line);
  // A fatal statement would break into an attached debugger here; this system
  // installs no handler, and execution continues after the statement.
  // preserved_error_ restores the caller's error state as the message dies.
}

}  // namespace logging
