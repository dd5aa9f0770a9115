// Opening a web address in the user's own web browser, outside this
// process (ShellExecuteA with the "open" verb).
//
// Any thread. Does not wait for the browser.
#ifndef IPC_BASE_PLATFORM_EXTERNAL_BROWSER_H_
#define IPC_BASE_PLATFORM_EXTERNAL_BROWSER_H_

#include <string>

namespace ipcbase::platform {

// Hands `url` to the system's opener: Windows ShellExecuteA(NULL, "open",
// url, ..., SW_SHOWMAXIMIZED), the browser's window maximized; POSIX
// "xdg-open url", found on PATH and started directly with the URL as its one
// argument (never through a shell, so nothing in the URL is interpreted).
// Returns once the opener has started, true, or could not be started, false
// (last error set: kErrorFileNotFound when there is no opener). No child of
// this process is left behind: on POSIX the opener runs detached, reaped by
// the system.
bool OpenUrlInUserBrowser(const std::string& url);

}  // namespace ipcbase::platform

#endif  // IPC_BASE_PLATFORM_EXTERNAL_BROWSER_H_
