#include "ipc/base/log_file_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace logging {
namespace {

using ipcbase::platform::AppendFile;
using ipcbase::platform::SystemMutex;

// A file that takes a line one byte at a time, each byte under a lock of
// its own, the way a file without any serialisation would: lines written
// at the same time end up mixed.
class BytewiseFile : public AppendFile {
 public:
  explicit BytewiseFile(std::string* contents, std::mutex* mutex)
      : contents_(contents), mutex_(mutex) {}
  bool Append(std::string_view bytes) override {
    for (char c : bytes) {
      std::lock_guard<std::mutex> hold(*mutex_);
      contents_->push_back(c);
    }
    return true;
  }

 private:
  std::string* contents_;
  std::mutex* mutex_;
};

// The writer with a system-wide mutex that cannot be made (what happens on
// POSIX when the executable's folder is not writable) and a bytewise file.
struct WriterWithoutMutex {
  std::atomic<int> mutex_attempts{0};
  std::atomic<int> file_opens{0};
  std::mutex contents_mutex;
  std::string contents;
  LogFileWriter writer{"/nonexistent/debug.log", "./debug.log",
                       [this](const std::u16string&) -> std::unique_ptr<SystemMutex> {
                         ++mutex_attempts;
                         return nullptr;
                       },
                       [this](const std::filesystem::path&) -> std::unique_ptr<AppendFile> {
                         ++file_opens;
                         return std::make_unique<BytewiseFile>(&contents, &contents_mutex);
                       }};
};

TEST(LogFileWriterTest, LinesStayWholeBetweenThreadsWithoutTheSystemWideMutex) {
  constexpr int kThreads = 4;
  constexpr int kLines = 1000;
  WriterWithoutMutex w;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&w, &ready, t] {
      // Each line is its thread's letter repeated, so a mixed line shows.
      const std::string line = std::string(200, static_cast<char>('a' + t)) + "\n";
      // All threads write at once, not one after the other as they start.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kLines; ++i) w.writer.Write(line);
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::istringstream lines(w.contents);
  std::string line;
  int count = 0;
  int mixed = 0;
  while (std::getline(lines, line)) {
    ++count;
    if (line != std::string(200, line[0])) ++mixed;
  }
  EXPECT_EQ(count, kThreads * kLines);
  EXPECT_EQ(mixed, 0);
}

TEST(LogFileWriterTest, MutexThatCannotBeMadeIsTriedOnceNotOnEveryLine) {
  WriterWithoutMutex w;
  for (int i = 0; i < 50; ++i) w.writer.Write("line\n");
  EXPECT_EQ(w.mutex_attempts.load(), 1);
  EXPECT_EQ(w.file_opens.load(), 1);
  EXPECT_EQ(w.contents.size(), 50u * 5u);
}

TEST(LogFileWriterTest, FileIsOpenedAtTheFallbackWhenTheDefaultFailsAndRetriedWhileBothFail) {
  std::vector<std::string> opened;
  bool openable = false;
  std::string contents;
  std::mutex contents_mutex;
  LogFileWriter writer("bin/debug.log", "cwd/debug.log", [](const std::u16string&) {
    return std::unique_ptr<SystemMutex>();
  },
                       [&](const std::filesystem::path& path) -> std::unique_ptr<AppendFile> {
                         opened.push_back(path.generic_string());
                         if (!openable || path.generic_string() != "cwd/debug.log") return nullptr;
                         return std::make_unique<BytewiseFile>(&contents, &contents_mutex);
                       });
  writer.Write("lost\n");
  openable = true;
  writer.Write("kept\n");
  writer.Write("kept too\n");
  EXPECT_EQ(opened, (std::vector<std::string>{"bin/debug.log", "cwd/debug.log", "bin/debug.log",
                                              "cwd/debug.log"}));
  EXPECT_EQ(contents, "kept\nkept too\n");
}

TEST(LogFileWriterTest, MutexNameIsGlobalAndThePathWithForwardSlashes) {
  EXPECT_EQ(LogFileWriter::MutexName("C:\\Games\\Vemo\\debug.log"),
            u"Global\\C:/Games/Vemo/debug.log");
  EXPECT_EQ(LogFileWriter::MutexName("/opt/vemo/debug.log"), u"Global\\/opt/vemo/debug.log");
}

}  // namespace
}  // namespace logging
