#include "ipc/base/platform/external_browser.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "ipc/base/platform/error.h"
#include "ipc/base/platform/platform_test_util.h"
#endif

namespace ipcbase::platform {
namespace {

#ifndef _WIN32
// Windows' ShellExecuteA would start a real browser; only the POSIX opener
// is exercised, with a stand-in "xdg-open" first on PATH that records its
// arguments.
namespace fs = std::filesystem;

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ExternalBrowserTest : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vemo_opener_test_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "bin");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A stand-in opener that writes its argument count and arguments, one a
  // line, to $VEMO_TEST_OPENER_OUT (renamed into place when complete).
  void InstallOpener() {
    const fs::path script = dir_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\n"
                             "printf '%s\\n' \"$#\" \"$@\" > \"$VEMO_TEST_OPENER_OUT.tmp\"\n"
                             "mv \"$VEMO_TEST_OPENER_OUT.tmp\" \"$VEMO_TEST_OPENER_OUT\"\n";
    fs::permissions(script, fs::perms::owner_all);
  }

  // The opener's record, once it exists (or empty at the deadline).
  std::string WaitForRecord() const {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kDeadlineMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (fs::exists(out())) {
        std::stringstream text;
        text << std::ifstream(out()).rdbuf();
        return text.str();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
  }

  fs::path out() const { return dir_ / "record"; }
  std::string bin() const { return (dir_ / "bin").string(); }

  fs::path dir_;
};

TEST_F(ExternalBrowserTest, TheOpenerGetsTheUrlAsItsOneUninterpretedArgument) {
  InstallOpener();
  ScopedEnv path("PATH", bin() + ":/usr/bin:/bin");
  ScopedEnv record("VEMO_TEST_OPENER_OUT", out().string());
  const std::string url =
      "https://example.com/a b?q=1&r=$(touch pwned);`id` 'x' \"y\" *|>z";

  ASSERT_TRUE(OpenUrlInUserBrowser(url));
  EXPECT_EQ(WaitForRecord(), "1\n" + url + "\n");
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
  // The intermediate child has been reaped and the opener is not ours.
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ExternalBrowserTest, NoOpenerOnPathFails) {
  ScopedEnv path("PATH", bin());  // an empty directory
  SetLastError(0);
  EXPECT_FALSE(OpenUrlInUserBrowser("https://example.com/"));
  EXPECT_EQ(GetLastError(), kErrorFileNotFound);
}

TEST_F(ExternalBrowserTest, AnOpenerThatCannotRunFails) {
  const fs::path script = dir_ / "bin" / "xdg-open";
  std::ofstream(script) << "not an executable format\n";  // no #! line
  fs::permissions(script, fs::perms::owner_all);
  ScopedEnv path("PATH", bin());
  EXPECT_FALSE(OpenUrlInUserBrowser("https://example.com/"));
  EXPECT_NE(GetLastError(), 0u);
  errno = 0;
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}
#endif  // !_WIN32

}  // namespace
}  // namespace ipcbase::platform
