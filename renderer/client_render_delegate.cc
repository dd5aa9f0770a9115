/*
 * Gives every script context of the render process the host's bound functions, and tells the
 * browser process about focus changes. OnRenderThreadCreated runs first and fills bindings_ from
 * the extra information. Each later OnContextCreated binds all of them to one shared handler,
 * g_v8_handler, then runs the announcement script in the frame. OnFocusedNodeChanged keeps
 * last_node_editable_ between calls, so only a change of editability is sent.
 */
#include "renderer/client_render_delegate.h"

#include "ipc/base/logging.h"
#include "renderer/binding_announcement.h"

namespace client_renderer {
namespace {

// What page script may not do to a bound function: replace, enumerate or
// delete it.
constexpr auto kBindingAttributes = static_cast<cef_v8_propertyattribute_t>(
    V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM |
    V8_PROPERTY_ATTRIBUTE_DONTDELETE);

}  // namespace

void ClientRenderDelegate::OnRenderThreadCreated(CefRefPtr<CefApp> /*app*/,
                                                 CefRefPtr<CefListValue> extra_info) {
  if (!extra_info) return;
  size_t size = extra_info->GetSize();
  // Reads the list as name/flag pairs at even and odd indices. A trailing name with no flag reads
  // is_sync as false: a list of three entries gives a, then tail with false.
  for (size_t i = 0; i < size; i += 2) {
    vemo::FunctionBinding binding;
    binding.name = extra_info->GetString(i).ToString16();
    binding.is_sync = extra_info->GetBool(i + 1);
    if (binding.name.empty()) {
      // No function can be made without a name; the pair is skipped.
      LOG(WARNING) << "render process: binding " << i / 2 << " has no name; skipped";
      continue;
    }
    bindings_.push_back(binding);
  }
}

void ClientRenderDelegate::OnContextCreated(CefRefPtr<CefApp> /*app*/,
                                            CefRefPtr<CefBrowser> /*browser*/,
                                            CefRefPtr<CefFrame> frame,
                                            CefRefPtr<CefV8Context> context) {
  // Made on the first context only, after the bindings were taken at thread start; every later
  // context shares this one handler.
  if (!g_v8_handler) g_v8_handler = new V8HandlerImpl(bindings_, host_);
  CefRefPtr<CefV8Value> global = context ? context->GetGlobal() : nullptr;
  if (global) {
    for (const vemo::FunctionBinding& binding : bindings_) {
      CefRefPtr<CefV8Value> function =
          CefV8Value::CreateFunction(binding.name, g_v8_handler.get());
      if (!function || !global->SetValue(binding.name, function, kBindingAttributes)) {
        LOG(ERROR) << "render process: could not bind " << CefString(binding.name).ToString();
      }
    }
  }
  // Runs even with no bindings or no global object, so each context gets exactly one announcement.
  if (frame) frame->ExecuteJavaScript(kBindingAnnouncementScript, "", 0);
}

void ClientRenderDelegate::OnFocusedNodeChanged(CefRefPtr<CefApp> /*app*/,
                                                CefRefPtr<CefBrowser> browser,
                                                CefRefPtr<CefFrame> /*frame*/,
                                                CefRefPtr<CefDOMNode> node) {
  // A null node counts as not editable, the same as the starting value, so a first focus on
  // nothing or on a button sends nothing.
  bool editable = node && node->IsEditable();
  if (editable == last_node_editable_) return;
  last_node_editable_ = editable;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(kFocusedNodeChangedMessage);
  message->GetArgumentList()->SetBool(0, editable);
  if (browser) browser->SendProcessMessage(PID_BROWSER, message);
}

}  // namespace client_renderer
