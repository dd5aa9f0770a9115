#include "ipc/base/platform/external_browser.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "ipc/base/platform/error.h"
#include "ipc/base/platform/posix_error.h"

// The opener is started detached, through a short-lived intermediate child
// that this process reaps at once: the opener itself becomes a child of the
// system's reaper, so no zombie is left whatever it does and nothing here
// waits for the browser. Everything that allocates happens before fork(),
// since the process has other threads; after it only async-signal-safe calls
// run. A pipe that closes on exec tells whether the exec succeeded.
namespace ipcbase::platform {
namespace {

constexpr char kOpener[] = "xdg-open";

// The full path of `program` on PATH, or empty.
std::string FindOnPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    if (!dir.empty()) {
      std::string candidate = std::string(dir) + "/" + std::string(program);
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

// Writes errno to `fd` and ends the (forked) process.
[[noreturn]] void FailInChild(int fd) {
  const int error = errno;
  ssize_t ignored = write(fd, &error, sizeof(error));
  (void)ignored;
  _exit(127);
}

}  // namespace

bool OpenUrlInUserBrowser(const std::string& url) {
  const std::string opener = FindOnPath(kOpener);
  if (opener.empty()) {
    SetLastError(kErrorFileNotFound);
    return false;
  }
  char* const argv[] = {const_cast<char*>(kOpener), const_cast<char*>(url.c_str()), nullptr};

  int status_pipe[2];
  if (pipe2(status_pipe, O_CLOEXEC) != 0) return FailWithErrno();
  const pid_t child = fork();
  if (child < 0) {
    const int error = errno;
    close(status_pipe[0]);
    close(status_pipe[1]);
    return FailWithErrno(error);
  }
  if (child == 0) {
    close(status_pipe[0]);
    const pid_t grandchild = fork();
    if (grandchild < 0) FailInChild(status_pipe[1]);
    if (grandchild > 0) _exit(0);
    execv(opener.c_str(), argv);
    FailInChild(status_pipe[1]);
  }
  close(status_pipe[1]);
  int wait_status = 0;
  while (waitpid(child, &wait_status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t n;
  do {
    n = read(status_pipe[0], &child_error, sizeof(child_error));
  } while (n < 0 && errno == EINTR);
  close(status_pipe[0]);
  if (n > 0) return FailWithErrno(child_error);
  return true;
}

}  // namespace ipcbase::platform
