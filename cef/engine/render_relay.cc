/*
 * Turns a script value into two list entries, a kind and a payload, and reads such a pair back
 * into a script value. Objects and functions keep only their kind, so they come back as new empty
 * objects.
 */
#include "cef/engine/render_relay.h"

namespace cef_engine {

void AppendValue(cef_internal::ListValueImpl* list, CefRefPtr<CefV8Value> value) {
  size_t at = list->GetSize();
  auto kind = RelayValueKind::kUndefined;
  if (!value || value->IsUndefined()) {
    // Null or undefined both become kind kUndefined with a null payload.
    list->SetNull(at + 1);
  } else if (value->IsNull()) {
    kind = RelayValueKind::kNull;
    list->SetNull(at + 1);
  } else if (value->IsBool()) {
    kind = RelayValueKind::kBool;
    list->SetBool(at + 1, value->GetBoolValue());
  } else if (value->IsDouble()) {
    kind = RelayValueKind::kNumber;
    list->SetDouble(at + 1, value->GetDoubleValue());
  } else if (value->IsString()) {
    kind = RelayValueKind::kString;
    list->SetString(at + 1, value->GetStringValue());
  } else {
    kind = RelayValueKind::kOther;
    list->SetNull(at + 1);
  }
  // Example: on an empty list, 2.25 ends up as [3, 2.25], because kNumber is 3.
  list->SetInt(at, static_cast<int>(kind));
}

CefRefPtr<CefV8Value> ReadValue(cef_internal::ListValueImpl* list, size_t index) {
  // Needs both entries and an int kind; otherwise it returns null.
  if (index + 1 >= list->GetSize() || list->GetType(index) != VTYPE_INT) return nullptr;
  cef_value_type_t payload = list->GetType(index + 1);
  switch (static_cast<RelayValueKind>(list->GetInt(index))) {
    case RelayValueKind::kUndefined:
      return CefV8Value::CreateUndefined();
    case RelayValueKind::kNull:
      return CefV8Value::CreateNull();
    case RelayValueKind::kBool:
      return payload == VTYPE_BOOL ? CefV8Value::CreateBool(list->GetBool(index + 1)) : nullptr;
    case RelayValueKind::kNumber:
      // A number may arrive as an int or a double payload, and either is accepted.
      if (payload == VTYPE_INT) return CefV8Value::CreateInt(list->GetInt(index + 1));
      return payload == VTYPE_DOUBLE ? CefV8Value::CreateDouble(list->GetDouble(index + 1))
                                     : nullptr;
    case RelayValueKind::kString:
      return payload == VTYPE_STRING ? CefV8Value::CreateString(list->GetString(index + 1))
                                     : nullptr;
    case RelayValueKind::kOther:
      return CefV8Value::CreateObject();
  }
  // Reached for a kind outside the enum, such as 99, which callers treat as an unreadable message.
  return nullptr;
}

}  // namespace cef_engine
