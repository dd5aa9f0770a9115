// The messages that carry a page's script contexts between the browser
// process and its render child, over the child's link (render_link.h), and
// the encoding of script values in them.
//
// Payloads are encoded lists (EncodeList). Browser → child:
//   kContextCreated    context id, browser id, frame id, parent frame id
//                      (0: the main frame), url, frame name
//   kContextReleased   context id
//   kCall              call id, context id, function name, then the
//                      arguments as values (below)
//   kFocusedNode       browser id, frame id, node (FocusedNodeKind)
//   kBrowserDestroyed  browser id
// Child → browser:
//   kContextReady      context id, n, then n × (function name,
//                      attributes), m, then m × (code, script url, start
//                      line): the functions to define on the context's
//                      global object and the scripts to run in it, in
//                      that order, once they are defined
//   kCallResult        call id, outcome (ScriptCallResult::Outcome), the
//                      value, the exception's message
//   kExecuteJavaScript browser id, frame id, code, script url, start line
//   kProcessMessage    browser id, message name, then its arguments
// Frame ids travel as doubles (exact below 2^53).
//
// A value takes two entries: its kind (RelayValueKind) and its payload
// (null, bool, double or string).
#ifndef CEF_ENGINE_RENDER_RELAY_H_
#define CEF_ENGINE_RENDER_RELAY_H_

#include <cstdint>

#include "cef/common/list_value.h"
#include "cef/include/cef_v8.h"

namespace cef_engine {

enum class RelayMessage : uint32_t {
  kContextCreated = 16,
  kContextReleased,
  kCall,
  kFocusedNode,
  kBrowserDestroyed,
  kContextReady = 32,
  kCallResult,
  kExecuteJavaScript,
  kProcessMessage,
};

enum class RelayValueKind : int { kUndefined = 0, kNull, kBool, kNumber, kString, kOther };

enum class FocusedNodeKind : int { kNone = 0, kEditable, kNotEditable };

// Appends value (null: undefined) at the end of list.
void AppendValue(cef_internal::ListValueImpl* list, CefRefPtr<CefV8Value> value);
// The value at index (two entries); null when they are not a value.
// Objects and functions come back as empty objects.
CefRefPtr<CefV8Value> ReadValue(cef_internal::ListValueImpl* list, size_t index);

}  // namespace cef_engine

#endif  // CEF_ENGINE_RENDER_RELAY_H_
