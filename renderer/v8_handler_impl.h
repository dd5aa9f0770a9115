// client_renderer::V8HandlerImpl: the native side of every function bound
// into the page. A call of an asynchronous binding goes to the host as
// ViewHostMsg_OnJavascriptCallbackAsync and returns undefined at once; a
// call of a synchronous one goes as ViewHostMsg_OnJavascriptCallbackSync and
// blocks the page's script until the host's answer, which becomes the
// call's value (undefined when there is no usable answer).
//
// Ownership: g_v8_handler holds the process's one handler from the first
// context on; the function objects of every context refer to it. It keeps
// its own copy of the bindings, taken when it was made.
//
// Threads: Execute runs on the render thread; a synchronous call blocks it
// while the channel's IO thread writes the request and reads the reply.
#ifndef RENDERER_V8_HANDLER_IMPL_H_
#define RENDERER_V8_HANDLER_IMPL_H_

#include <vector>

#include "cef/include/cef_v8.h"
#include "protocol/function_binding.h"
#include "protocol/view_message_params.h"
#include "renderer/host_link.h"

namespace client_renderer {

class V8HandlerImpl : public CefV8Handler {
 public:
  // host must outlive the handler (the process shell does).
  V8HandlerImpl(std::vector<vemo::FunctionBinding> bindings, HostLink* host);

  // True when name is one of the bindings (the call was forwarded), false
  // otherwise. Never sets exception.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override;

  const std::vector<vemo::FunctionBinding>& bindings() const { return bindings_; }

  // The text sent as the call's argument: the only argument when there is
  // exactly one and it is a valid string, else empty.
  static string16 ArgumentOf(const CefV8ValueList& arguments);
  // The host's answer as a script value; null (undefined) for a type other
  // than string, bool, int or double.
  static CefRefPtr<CefV8Value> ValueOf(const ViewHostMsg_OnJavascriptCallback_ReturnVal& reply);

 private:
  const vemo::FunctionBinding* Find(const string16& name) const;

  const std::vector<vemo::FunctionBinding> bindings_;
  HostLink* const host_;

  IMPLEMENT_REFCOUNTING(V8HandlerImpl);
};

// The render process's handler; null until the first context is created.
extern CefRefPtr<V8HandlerImpl> g_v8_handler;

}  // namespace client_renderer

#endif  // RENDERER_V8_HANDLER_IMPL_H_
