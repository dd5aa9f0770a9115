/*
 * Implements a script value held entirely within this process. A V8ValueImpl holds a Kind plus the
 * field that kind uses: a bool, one double for every number, a UTF-16 string, or for functions a
 * name and a handler. Objects and functions also keep an ordered property list with attribute
 * bits. The Script* methods apply page-script rules to that list. The CefV8Value overrides share
 * the same Find lookup and checks, so both paths agree. Invalidate detaches an object's properties
 * recursively, after which property operations fail. The CefV8Value::Create* factories at the end
 * build these values.
 */
#include "cef/common/v8_value.h"

#include <cmath>
#include <limits>

namespace cef_internal {
namespace {

constexpr int kReadOnly = V8_PROPERTY_ATTRIBUTE_READONLY;
constexpr int kDontEnum = V8_PROPERTY_ATTRIBUTE_DONTENUM;
constexpr int kDontDelete = V8_PROPERTY_ATTRIBUTE_DONTDELETE;

// True only for finite whole numbers within [low, high]. For example, 3.0 passes, 2.5 fails the
// trunc test, and NaN or infinity fail isfinite.
bool IsWholeIn(double value, double low, double high) {
  return std::isfinite(value) && value == std::trunc(value) && value >= low && value <= high;
}

}  // namespace

// Numbers created as int, uint or double are all stored as one double. IsInt and IsUInt judge
// wholeness later, from the value alone.
CefRefPtr<V8ValueImpl> V8ValueImpl::Number(double value) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(Kind::kNumber);
  result->number_ = value;
  return result;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::String(const std::u16string& value) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(Kind::kString);
  result->string_ = value;
  return result;
}

CefRefPtr<V8ValueImpl> V8ValueImpl::Function(const std::u16string& name,
                                             CefRefPtr<CefV8Handler> handler) {
  CefRefPtr<V8ValueImpl> result = new V8ValueImpl(Kind::kFunction);
  // A function's name is kept in string_, the same field a string's text uses.
  result->string_ = name;
  result->handler_ = handler;
  return result;
}

void V8ValueImpl::Invalidate() {
  // Later calls on an invalidated value return here, including when the walk comes back around a
  // cycle.
  if (!valid_) return;  // also ends the walk on a cycle of objects
  valid_ = false;
  // The properties go with the context: that also frees objects that refer
  // to each other.
  std::vector<Property> properties;
  // The properties are moved out before recursing, so this object already looks empty if a cycle
  // leads back to it. The local vector drops their references when the function returns.
  properties.swap(properties_);
  handler_ = nullptr;
  for (Property& property : properties) {
    // Only values of this layer are walked, because AsImpl gives null for any other.
    if (V8ValueImpl* value = AsImpl(property.value)) value->Invalidate();
  }
}

// Linear search in definition order. Keys stay unique because every insert path calls Find first.
V8ValueImpl::Property* V8ValueImpl::Find(const std::u16string& key) {
  for (Property& property : properties_) {
    if (property.key == key) return &property;
  }
  return nullptr;
}

const V8ValueImpl::Property* V8ValueImpl::FindProperty(const std::u16string& key) const {
  return const_cast<V8ValueImpl*>(this)->Find(key);
}

bool V8ValueImpl::ScriptAssign(const std::u16string& key, CefRefPtr<CefV8Value> value) {
  // Fails for an invalidated value, a non-object or a null value.
  if (!usable_object() || !value) return false;
  if (Property* existing = Find(key)) {
    // A read-only property refuses the assignment, and assignment never changes attributes.
    if (existing->attributes & kReadOnly) return false;
    existing->value = value;
    return true;
  }
  // A property that script creates gets no attributes: it is writable, deletable and listed.
  properties_.push_back(Property{key, value, V8_PROPERTY_ATTRIBUTE_NONE});
  return true;
}

bool V8ValueImpl::ScriptDelete(const std::u16string& key) {
  if (!usable_object()) return false;
  for (auto it = properties_.begin(); it != properties_.end(); ++it) {
    if (it->key != key) continue;
    if (it->attributes & kDontDelete) return false;
    properties_.erase(it);
    return true;
  }
  // Reached when no key matched, including on an empty property list.
  return true;
}

std::vector<std::u16string> V8ValueImpl::ScriptKeys() const {
  std::vector<std::u16string> keys;
  // An invalidated value lists nothing, since its properties were already moved out.
  if (!valid_) return keys;
  for (const Property& property : properties_) {
    if (!(property.attributes & kDontEnum)) keys.push_back(property.key);
  }
  return keys;
}

ScriptCallResult V8ValueImpl::ScriptCall(CefRefPtr<CefV8Value> receiver,
                                         const CefV8ValueList& arguments) {
  ScriptCallResult result;
  // Invalidated values, non-functions and functions without a handler cannot be called.
  if (!valid_ || kind_ != Kind::kFunction || !handler_) {
    result.outcome = ScriptCallResult::kNotCallable;
    return result;
  }
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  // A null receiver becomes undefined as the handler's `this`.
  CefRefPtr<CefV8Value> self = receiver ? receiver : CefV8Value::CreateUndefined();
  bool handled = handler_->Execute(string_, self, arguments, retval, exception);
  // An exception counts only when the handler reports the call as handled. An unhandled call's
  // exception text is ignored.
  if (handled && !exception.empty()) {
    result.outcome = ScriptCallResult::kThrew;
    result.exception = exception.ToString16();
    return result;
  }
  // An unhandled call, or a handled call with a null retval, gives undefined.
  result.value = handled && retval ? retval : CefV8Value::CreateUndefined();
  return result;
}

// For example, -7 and 3.0 pass, while 4e9 fails because it is above 2147483647.
bool V8ValueImpl::IsInt() {
  return kind_ == Kind::kNumber &&
         IsWholeIn(number_, std::numeric_limits<int32_t>::min(),
                   std::numeric_limits<int32_t>::max());
}

// Negative whole numbers fail here because the lower bound is 0.
bool V8ValueImpl::IsUInt() {
  return kind_ == Kind::kNumber &&
         IsWholeIn(number_, 0, std::numeric_limits<uint32_t>::max());
}

// Objects and functions are the same only when they are the very same value. Primitives need an
// equal kind and an equal value. Numbers compare with ==, so two distinct NaN values differ, while
// 0.0 and -0.0 match.
bool V8ValueImpl::IsSame(CefRefPtr<CefV8Value> that) {
  V8ValueImpl* other = AsImpl(that);
  if (!other) return false;
  if (other == this) return true;
  if (other->kind_ != kind_) return false;
  switch (kind_) {
    case Kind::kUndefined:
    case Kind::kNull:
      return true;
    case Kind::kBool:
      return bool_ == other->bool_;
    case Kind::kNumber:
      return number_ == other->number_;
    case Kind::kString:
      return string_ == other->string_;
    case Kind::kObject:
    case Kind::kFunction:
      return false;
  }
  return false;
}

int32_t V8ValueImpl::GetIntValue() {
  // Non-numbers, NaN and infinities all give 0.
  if (kind_ != Kind::kNumber || !std::isfinite(number_)) return 0;
  if (!IsInt()) {
    // Script's ToInt32: modulo 2^32 of the truncated value.
    double wrapped = std::fmod(std::trunc(number_), 4294967296.0);
    if (wrapped < 0) wrapped += 4294967296.0;
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
  }
  // Only whole values within int32 reach this line, so the cast loses nothing.
  return static_cast<int32_t>(number_);
}

// Reuses the int32 result and reads its bits as unsigned. For example, -1 gives 4294967295.
uint32_t V8ValueImpl::GetUIntValue() { return static_cast<uint32_t>(GetIntValue()); }

CefString V8ValueImpl::GetStringValue() {
  return kind_ == Kind::kString ? CefString(string_) : CefString();
}

bool V8ValueImpl::HasValue(const CefString& key) {
  return usable_object() && Find(key.ToString16()) != nullptr;
}

bool V8ValueImpl::DeleteValue(const CefString& key) {
  // A missing key gives false here, unlike ScriptDelete, which reports success for it. A
  // non-deletable property still gives false through ScriptDelete.
  if (!usable_object() || !Find(key.ToString16())) return false;
  return ScriptDelete(key.ToString16());
}

CefRefPtr<CefV8Value> V8ValueImpl::GetValue(const CefString& key) {
  if (!usable_object()) return nullptr;
  Property* property = Find(key.ToString16());
  return property ? property->value : nullptr;
}

bool V8ValueImpl::SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                           PropertyAttribute attribute) {
  if (!usable_object() || !value) return false;
  std::u16string name = key.ToString16();
  // Bits other than the three known flags are dropped before they are stored.
  int attributes = attribute & (kReadOnly | kDontEnum | kDontDelete);
  if (Property* existing = Find(name)) {
    // A non-configurable property can only take a new value, and only when
    // it is writable and keeps its attributes.
    bool locked = existing->attributes & kDontDelete;
    // Worked: an existing DONTDELETE|READONLY property refuses every set. A DONTDELETE-only
    // property takes a new value only when `attribute` is exactly DONTDELETE again. Without
    // DONTDELETE, both the value and the attributes are replaced.
    if (locked && ((existing->attributes & kReadOnly) || existing->attributes != attributes)) {
      return false;
    }
    existing->value = value;
    existing->attributes = attributes;
    return true;
  }
  properties_.push_back(Property{name, value, attributes});
  return true;
}

bool V8ValueImpl::GetKeys(std::vector<CefString>& keys) {
  if (!usable_object()) return false;
  // Only enumerable keys are appended. `keys` is not cleared first, so anything already in it
  // stays.
  for (const std::u16string& key : ScriptKeys()) keys.push_back(key);
  return true;
}

CefString V8ValueImpl::GetFunctionName() {
  return kind_ == Kind::kFunction ? CefString(string_) : CefString();
}

CefRefPtr<CefV8Handler> V8ValueImpl::GetFunctionHandler() {
  return kind_ == Kind::kFunction ? handler_ : nullptr;
}

CefRefPtr<CefV8Value> V8ValueImpl::ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                   const CefV8ValueList& arguments) {
  ScriptCallResult result = ScriptCall(object, arguments);
  // A throw and a non-callable value both give null, and the exception message is not passed on.
  return result.outcome == ScriptCallResult::kReturned ? result.value : nullptr;
}

V8ValueImpl* AsImpl(const CefRefPtr<CefV8Value>& value) {
  // Gives null for a null value or for a CefV8Value of another implementation.
  return dynamic_cast<V8ValueImpl*>(value.get());
}

}  // namespace cef_internal

CefRefPtr<CefV8Value> CefV8Value::CreateUndefined() {
  return new cef_internal::V8ValueImpl(cef_internal::V8ValueImpl::Kind::kUndefined);
}

CefRefPtr<CefV8Value> CefV8Value::CreateNull() {
  return new cef_internal::V8ValueImpl(cef_internal::V8ValueImpl::Kind::kNull);
}

CefRefPtr<CefV8Value> CefV8Value::CreateBool(bool value) {
  CefRefPtr<cef_internal::V8ValueImpl> result =
      new cef_internal::V8ValueImpl(cef_internal::V8ValueImpl::Kind::kBool);
  // The constructor takes only the kind, so the bool is set afterwards.
  result->set_bool(value);
  return result;
}

CefRefPtr<CefV8Value> CefV8Value::CreateInt(int32_t value) {
  return cef_internal::V8ValueImpl::Number(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateUInt(uint32_t value) {
  // Every uint32 converts to double exactly, so 4000000000 stays positive and passes IsUInt.
  return cef_internal::V8ValueImpl::Number(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateDouble(double value) {
  return cef_internal::V8ValueImpl::Number(value);
}

CefRefPtr<CefV8Value> CefV8Value::CreateString(const CefString& value) {
  return cef_internal::V8ValueImpl::String(value.ToString16());
}

CefRefPtr<CefV8Value> CefV8Value::CreateObject() {
  return new cef_internal::V8ValueImpl(cef_internal::V8ValueImpl::Kind::kObject);
}

CefRefPtr<CefV8Value> CefV8Value::CreateFunction(const CefString& name,
                                                 CefRefPtr<CefV8Handler> handler) {
  // An empty name or a null handler gives no function at all.
  if (name.empty() || !handler) return nullptr;
  return cef_internal::V8ValueImpl::Function(name.ToString16(), handler);
}
