// Callbacks of a render process: the child the layer starts from this
// executable ("--type=renderer") for each browser, whose CefExecuteProcess
// runs them on its main thread (the render thread) until the browser process
// lets go of it. Every callback runs on that render thread.
#ifndef CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
#define CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_

#include "cef/include/cef_base.h"
#include "cef/include/cef_browser.h"
#include "cef/include/cef_dom.h"
#include "cef/include/cef_frame.h"
#include "cef/include/cef_load_handler.h"
#include "cef/include/cef_process_message.h"
#include "cef/include/cef_request.h"
#include "cef/include/cef_v8.h"
#include "cef/include/cef_values.h"

class CefRenderProcessHandler : public virtual CefBaseRefCounted {
 public:
  // First, once: extra_info is what the browser process's
  // OnRenderProcessThreadCreated put into the list (read-only here).
  virtual void OnRenderThreadCreated(CefRefPtr<CefListValue> /*extra_info*/) {}
  // Right after OnRenderThreadCreated, once.
  virtual void OnWebKitInitialized() {}

  // A browser's first use in this process, and its end here.
  virtual void OnBrowserCreated(CefRefPtr<CefBrowser> /*browser*/) {}
  virtual void OnBrowserDestroyed(CefRefPtr<CefBrowser> /*browser*/) {}

  // Load callbacks in the render process; null: none.
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }

  // A frame is about to navigate to request's address; true cancels the
  // navigation.
  typedef cef_navigation_type_t NavigationType;
  virtual bool OnBeforeNavigation(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                  CefRefPtr<CefRequest> /*request*/,
                                  NavigationType /*navigation_type*/, bool /*is_redirect*/) {
    return false;
  }

  // A script context was created for a document of frame (main frame and
  // iframes, every load), before any script of the page runs in it: what is
  // set on its global object here exists for the page's first script.
  virtual void OnContextCreated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                CefRefPtr<CefV8Context> /*context*/) {}
  // The context's document has gone; its values are invalid from now on.
  virtual void OnContextReleased(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                 CefRefPtr<CefV8Context> /*context*/) {}
  // Script of the context threw and nothing caught it.
  virtual void OnUncaughtException(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                   CefRefPtr<CefV8Context> /*context*/,
                                   CefRefPtr<CefV8Exception> /*exception*/,
                                   CefRefPtr<CefV8StackTrace> /*stackTrace*/) {}

  // Focus moved to node, or (node null) away from every element.
  virtual void OnFocusedNodeChanged(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                                    CefRefPtr<CefDOMNode> /*node*/) {}

  // A message from the browser process; true when handled.
  virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser> /*browser*/,
                                        CefProcessId /*source_process*/,
                                        CefRefPtr<CefProcessMessage> /*message*/) {
    return false;
  }
};

#endif  // CEF_INCLUDE_CEF_RENDER_PROCESS_HANDLER_H_
