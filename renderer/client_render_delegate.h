// client_renderer::ClientRenderDelegate: the render process's one render
// delegate. It takes the functions to bind from the extra information the
// browser process hands over (name/is_sync pairs), binds them into every
// script context (read-only, not enumerable, not deletable) and announces
// them to the page, and tells the browser process when focus moves between
// an editable and a non-editable element ("ClientRenderer.FocusedNodeChanged",
// sent only on a change).
//
// Ownership: the process shell's set of render delegates, for the life of
// the process. Threads: the render thread only; no locks.
#ifndef RENDERER_CLIENT_RENDER_DELEGATE_H_
#define RENDERER_CLIENT_RENDER_DELEGATE_H_

#include <vector>

#include "protocol/function_binding.h"
#include "renderer/host_link.h"
#include "renderer/render_delegate.h"
#include "renderer/v8_handler_impl.h"

namespace client_renderer {

// The name of the focus message to the browser process.
inline constexpr char kFocusedNodeChangedMessage[] = "ClientRenderer.FocusedNodeChanged";

class ClientRenderDelegate : public vemo::RenderDelegate {
 public:
  using V8HandlerImpl = client_renderer::V8HandlerImpl;

  // host: where the bound functions' calls go; outlives the delegate.
  explicit ClientRenderDelegate(HostLink* host) : host_(host) {}

  void OnRenderThreadCreated(CefRefPtr<CefApp> app, CefRefPtr<CefListValue> extra_info) override;
  void OnContextCreated(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame, CefRefPtr<CefV8Context> context) override;
  void OnFocusedNodeChanged(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame, CefRefPtr<CefDOMNode> node) override;

  const std::vector<vemo::FunctionBinding>& bindings() const { return bindings_; }
  bool last_node_editable() const { return last_node_editable_; }

 private:
  std::vector<vemo::FunctionBinding> bindings_;
  bool last_node_editable_ = false;
  HostLink* const host_;

  IMPLEMENT_REFCOUNTING(ClientRenderDelegate);
};

}  // namespace client_renderer

#endif  // RENDERER_CLIENT_RENDER_DELEGATE_H_
