// vemo::RenderDelegate (SubProcess::RenderDelegate): the hooks of the
// process's render-process callbacks. The application forwards each engine
// callback to every delegate of its set, with itself as `app` in front of
// the engine's arguments; the base versions do nothing (and answer null /
// false). Declared here, beside the delegates, so that they do not depend on
// the shell that holds them.
//
// Threads: the render thread of a render process, like the engine callbacks
// they mirror.
#ifndef RENDERER_RENDER_DELEGATE_H_
#define RENDERER_RENDER_DELEGATE_H_

#include "cef/include/cef_app.h"
#include "cef/include/cef_render_process_handler.h"

namespace vemo {

class RenderDelegate : public virtual CefBaseRefCounted {
 public:
  virtual void OnRenderThreadCreated(CefRefPtr<CefApp> /*app*/,
                                     CefRefPtr<CefListValue> /*extra_info*/) {}
  virtual void OnWebKitInitialized(CefRefPtr<CefApp> /*app*/) {}
  virtual void OnBrowserCreated(CefRefPtr<CefApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/) {}
  virtual void OnBrowserDestroyed(CefRefPtr<CefApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/) {}
  virtual CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<CefApp> /*app*/) { return nullptr; }
  virtual bool OnBeforeNavigation(CefRefPtr<CefApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                  CefRefPtr<CefFrame> /*frame*/, CefRefPtr<CefRequest> /*request*/,
                                  cef_navigation_type_t /*navigation_type*/,
                                  bool /*is_redirect*/) {
    return false;
  }
  virtual void OnContextCreated(CefRefPtr<CefApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                CefRefPtr<CefFrame> /*frame*/,
                                CefRefPtr<CefV8Context> /*context*/) {}
  virtual void OnContextReleased(CefRefPtr<CefApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                 CefRefPtr<CefFrame> /*frame*/,
                                 CefRefPtr<CefV8Context> /*context*/) {}
  virtual void OnUncaughtException(CefRefPtr<CefApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                   CefRefPtr<CefFrame> /*frame*/,
                                   CefRefPtr<CefV8Context> /*context*/,
                                   CefRefPtr<CefV8Exception> /*exception*/,
                                   CefRefPtr<CefV8StackTrace> /*stack_trace*/) {}
  virtual void OnFocusedNodeChanged(CefRefPtr<CefApp> /*app*/, CefRefPtr<CefBrowser> /*browser*/,
                                    CefRefPtr<CefFrame> /*frame*/,
                                    CefRefPtr<CefDOMNode> /*node*/) {}
  virtual bool OnProcessMessageReceived(CefRefPtr<CefApp> /*app*/,
                                        CefRefPtr<CefBrowser> /*browser*/,
                                        CefProcessId /*source_process*/,
                                        CefRefPtr<CefProcessMessage> /*message*/) {
    return false;
  }
};

}  // namespace vemo

#endif  // RENDERER_RENDER_DELEGATE_H_
