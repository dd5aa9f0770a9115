/*
 * Keeps a list of entries as a vector of variants (null, bool, int, double, string) behind the
 * CefListValue interface. Each setter goes through the private Set, which refuses while the list
 * is read-only and grows the vector to reach the index. Getters never fail: an index out of range
 * or an entry of another type gives false, 0 or an empty string, except that GetDouble also reads
 * ints. CopyListEntry moves one entry between any two CefListValue objects through their typed
 * getters and setters.
 */
#include "cef/common/list_value.h"

#include <utility>

namespace cef_internal {

// The new list starts writable, whatever list the values came from.
CefRefPtr<ListValueImpl> ListValueImpl::CreateFrom(std::vector<Value> values) {
  CefRefPtr<ListValueImpl> list = new ListValueImpl();
  list->values_ = std::move(values);
  return list;
}

// Because it goes through CreateFrom, the copy is writable even when this list is read-only.
CefRefPtr<CefListValue> ListValueImpl::Copy() { return CreateFrom(values_); }

bool ListValueImpl::SetSize(size_t size) {
  if (read_only_) return false;
  // Growing adds null entries (monostate); shrinking drops the entries at the end.
  values_.resize(size);
  return true;
}

bool ListValueImpl::Clear() {
  if (read_only_) return false;
  values_.clear();
  return true;
}

bool ListValueImpl::Remove(size_t index) {
  if (read_only_ || index >= values_.size()) return false;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

CefValueType ListValueImpl::GetType(size_t index) {
  if (index >= values_.size()) return VTYPE_INVALID;
  // The cases follow the order of the alternatives in Value, so reordering the variant means
  // changing this switch.
  switch (values_[index].index()) {
    case 0: return VTYPE_NULL;
    case 1: return VTYPE_BOOL;
    case 2: return VTYPE_INT;
    case 3: return VTYPE_DOUBLE;
    default: return VTYPE_STRING;
  }
}

bool ListValueImpl::GetBool(size_t index) {
  const bool* v = index < values_.size() ? std::get_if<bool>(&values_[index]) : nullptr;
  return v ? *v : false;
}

int ListValueImpl::GetInt(size_t index) {
  const int* v = index < values_.size() ? std::get_if<int>(&values_[index]) : nullptr;
  return v ? *v : 0;
}

double ListValueImpl::GetDouble(size_t index) {
  if (index >= values_.size()) return 0;
  if (const double* d = std::get_if<double>(&values_[index])) return *d;
  // An int entry reads as a double: after SetInt(0, 3), GetDouble(0) returns 3.0, while GetInt on
  // a double entry returns 0.
  if (const int* i = std::get_if<int>(&values_[index])) return *i;
  return 0;
}

CefString ListValueImpl::GetString(size_t index) {
  const std::u16string* v =
      index < values_.size() ? std::get_if<std::u16string>(&values_[index]) : nullptr;
  return v ? CefString(*v) : CefString();
}

bool ListValueImpl::Set(size_t index, Value value) {
  if (read_only_) return false;
  // Setting past the end grows the list: on a list of 2, Set(5, x) makes 6 entries, with 2, 3 and
  // 4 null.
  if (index >= values_.size()) values_.resize(index + 1);
  values_[index] = std::move(value);
  return true;
}

bool ListValueImpl::SetNull(size_t index) { return Set(index, std::monostate()); }
bool ListValueImpl::SetBool(size_t index, bool value) { return Set(index, value); }
bool ListValueImpl::SetInt(size_t index, int value) { return Set(index, value); }
bool ListValueImpl::SetDouble(size_t index, double value) { return Set(index, value); }
bool ListValueImpl::SetString(size_t index, const CefString& value) {
  return Set(index, value.ToString16());
}

void CopyListEntry(CefListValue* from, size_t from_index, CefListValue* to, size_t to_index) {
  // An index out of range in from gives VTYPE_INVALID, so the target entry is set to null.
  switch (from->GetType(from_index)) {
    case VTYPE_BOOL: to->SetBool(to_index, from->GetBool(from_index)); break;
    case VTYPE_INT: to->SetInt(to_index, from->GetInt(from_index)); break;
    case VTYPE_DOUBLE: to->SetDouble(to_index, from->GetDouble(from_index)); break;
    case VTYPE_STRING: to->SetString(to_index, from->GetString(from_index)); break;
    default: to->SetNull(to_index); break;
  }
}

}  // namespace cef_internal

CefRefPtr<CefListValue> CefListValue::Create() { return new cef_internal::ListValueImpl(); }
