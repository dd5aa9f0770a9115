// What the window needs from the process that made it, and the hooks of the
// process's browser-process callbacks that the window (and any other part)
// can take. Declared here, below the process shell, so that the window does
// not depend on the shell that creates it.
#ifndef BROWSER_WINDOW_OWNER_H_
#define BROWSER_WINDOW_OWNER_H_

#include "cef/include/cef_app.h"
#include "cef/include/cef_command_line.h"
#include "cef/include/cef_values.h"
#include "ipc/ipc/ipc_message.h"

namespace vemo {

// Implemented by the process shell; outlives every window it makes.
class WindowOwner {
 public:
  // Sends to the host on the process's first channel; takes ownership. Any
  // thread.
  virtual bool SendToHost(IPC::Message* message) = 0;
  // The window object is being destroyed (main thread).
  virtual void OnWindowDestroyed() = 0;

 protected:
  ~WindowOwner() = default;
};

// The browser-process callbacks, passed on by the application with itself as
// `app`. The base versions do nothing.
class BrowserDelegate : public virtual CefBaseRefCounted {
 public:
  virtual void OnContextInitialized(CefRefPtr<CefApp> /*app*/) {}
  virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefApp> /*app*/,
                                          CefRefPtr<CefCommandLine> /*command_line*/) {}
  virtual void OnRenderProcessThreadCreated(CefRefPtr<CefApp> /*app*/,
                                            CefRefPtr<CefListValue> /*extra_info*/) {}
};

}  // namespace vemo

#endif  // BROWSER_WINDOW_OWNER_H_
