#include "ipc/base/platform/external_browser.h"

#include "ipc/base/platform/error.h"
#include "ipc/base/platform/windows_win.h"
#include <shellapi.h>

namespace ipcbase::platform {

bool OpenUrlInUserBrowser(const std::string& url) {
  HINSTANCE result =
      ::ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWMAXIMIZED);
  // Values above 32 mean success; the others are error codes of their own.
  const auto code = reinterpret_cast<INT_PTR>(result);
  if (code > 32) return true;
  SetLastError(code == SE_ERR_FNF || code == ERROR_FILE_NOT_FOUND ? kErrorFileNotFound
                                                                   : static_cast<uint32_t>(code));
  return false;
}

}  // namespace ipcbase::platform
