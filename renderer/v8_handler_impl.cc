/*
 * Forwards calls of page-bound functions to the host: Execute looks the called name up in the
 * bindings copied at construction, packs the single string argument and the render channel's name
 * into the call params, and sends them either as a one-way message or as a blocking request whose
 * typed answer ValueOf turns into the script value. Every call of a known name reports handled,
 * even with no host link or no usable answer.
 */
#include "renderer/v8_handler_impl.h"

#include <utility>

#include "protocol/view_messages.h"

namespace client_renderer {

// Set elsewhere; this file only defines it, and nothing here reads it.
CefRefPtr<V8HandlerImpl> g_v8_handler;

V8HandlerImpl::V8HandlerImpl(std::vector<vemo::FunctionBinding> bindings, HostLink* host)
    : bindings_(std::move(bindings)), host_(host) {}

// Linear scan with exact, case-sensitive comparison; when two bindings share a name the first one
// wins.
const vemo::FunctionBinding* V8HandlerImpl::Find(const string16& name) const {
  for (const vemo::FunctionBinding& binding : bindings_) {
    if (binding.name == name) return &binding;
  }
  return nullptr;
}

string16 V8HandlerImpl::ArgumentOf(const CefV8ValueList& arguments) {
  // Zero arguments or two and more both yield the empty text, so the host cannot tell them apart
  // from one empty string.
  if (arguments.size() != 1) return string16();
  const CefRefPtr<CefV8Value>& only = arguments[0];
  // A released value fails IsValid and is treated like any non-string.
  if (!only || !only->IsValid() || !only->IsString()) return string16();
  return only->GetStringValue().ToString16();
}

CefRefPtr<CefV8Value> V8HandlerImpl::ValueOf(
    const ViewHostMsg_OnJavascriptCallback_ReturnVal& reply) {
  using ReturnVal = ViewHostMsg_OnJavascriptCallback_ReturnVal;
  // Types outside these four, including an error reply left at its default, give null, which
  // Execute maps to undefined.
  switch (reply.type) {
    case ReturnVal::TYPE_STRING:
      return CefV8Value::CreateString(reply.string_value);
    case ReturnVal::TYPE_BOOL:
      return CefV8Value::CreateBool(reply.bool_value);
    case ReturnVal::TYPE_INT:
      return CefV8Value::CreateInt(reply.int_value);
    case ReturnVal::TYPE_DOUBLE:
      return CefV8Value::CreateDouble(reply.double_value);
    default:
      return nullptr;
  }
}

bool V8HandlerImpl::Execute(const CefString& name, CefRefPtr<CefV8Value> /*object*/,
                            const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                            CefString& /*exception*/) {
  const vemo::FunctionBinding* binding = Find(name.ToString16());
  // Nothing is sent for an unknown name.
  if (!binding) return false;
  ViewHostMsg_OnJavascriptCallback_Params params;
  params.function_name = binding->name;
  params.argument = ArgumentOf(arguments);
  // Lets the host tell which render child the call came from.
  params.channel_name = host_ ? host_->RenderChannelName() : std::string();
  if (!host_) return true;  // nowhere to send: undefined
  if (!binding->is_sync) {
    host_->SendToHost(new ViewHostMsg_OnJavascriptCallbackAsync(kRoutingIdJavascriptCallback,
                                                                params));
    return true;
  }
  // Starts as "no value": a send that fails, or an error reply, leaves it so.
  ViewHostMsg_OnJavascriptCallback_ReturnVal reply;
  host_->SendToHost(
      new ViewHostMsg_OnJavascriptCallbackSync(kRoutingIdJavascriptCallback, params, reply));
  // retval is written only for a usable value, so the caller's retval, and with it undefined,
  // stays otherwise.
  if (CefRefPtr<CefV8Value> value = ValueOf(reply)) retval = value;
  return true;
}

}  // namespace client_renderer
