// The script value behind CefV8Value, shared by the engine and its test
// double: a value of the render process's own, with objects that keep their
// properties and attributes as page script would see them, and functions
// that call their CefV8Handler.
//
// Besides the API it offers what page script does to an object (assign,
// delete, enumerate, call), so that both engines answer those the same way:
// a read-only property keeps its value, a non-deletable one stays, a
// non-enumerable one is not listed.
//
// Render thread only, like every CefV8Value.
#ifndef CEF_COMMON_V8_VALUE_H_
#define CEF_COMMON_V8_VALUE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "cef/include/cef_v8.h"

namespace cef_internal {

// What a call made by page script came to.
struct ScriptCallResult {
  enum Outcome {
    kReturned,     // value holds the result (undefined when none was given)
    kThrew,        // exception holds the thrown Error's message
    kNotCallable,  // the callee is no function (a TypeError in a page)
  };
  Outcome outcome = kReturned;
  CefRefPtr<CefV8Value> value;
  std::u16string exception;
};

class V8ValueImpl : public CefV8Value {
 public:
  enum class Kind { kUndefined, kNull, kBool, kNumber, kString, kObject, kFunction };

  struct Property {
    std::u16string key;
    CefRefPtr<CefV8Value> value;
    int attributes = V8_PROPERTY_ATTRIBUTE_NONE;
  };

  explicit V8ValueImpl(Kind kind) : kind_(kind) {}
  static CefRefPtr<V8ValueImpl> Number(double value);
  static CefRefPtr<V8ValueImpl> String(const std::u16string& value);
  static CefRefPtr<V8ValueImpl> Function(const std::u16string& name,
                                         CefRefPtr<CefV8Handler> handler);

  Kind kind() const { return kind_; }
  // Values of a released context become invalid; the objects they hold go
  // with them.
  void Invalidate();

  // What page script does. `key` is a property of this object.
  // `object.key = value`: false (nothing changes) when the property is
  // read-only, or this is no object.
  bool ScriptAssign(const std::u16string& key, CefRefPtr<CefV8Value> value);
  // `delete object.key`: false when the property cannot be deleted.
  // Deleting a property that does not exist succeeds, as in script.
  bool ScriptDelete(const std::u16string& key);
  // `Object.keys(object)`: the enumerable own properties in order.
  std::vector<std::u16string> ScriptKeys() const;
  // The own property, as Object.getOwnPropertyDescriptor sees it; null when
  // there is none.
  const Property* FindProperty(const std::u16string& key) const;
  // Every own property, enumerable or not, in definition order.
  const std::vector<Property>& properties() const { return properties_; }
  // `this.f(...arguments)` with this value as f.
  ScriptCallResult ScriptCall(CefRefPtr<CefV8Value> receiver, const CefV8ValueList& arguments);

  // CefV8Value.
  bool IsValid() override { return valid_; }
  bool IsUndefined() override { return kind_ == Kind::kUndefined; }
  bool IsNull() override { return kind_ == Kind::kNull; }
  bool IsBool() override { return kind_ == Kind::kBool; }
  bool IsInt() override;
  bool IsUInt() override;
  bool IsDouble() override { return kind_ == Kind::kNumber; }
  bool IsString() override { return kind_ == Kind::kString; }
  bool IsObject() override { return kind_ == Kind::kObject || kind_ == Kind::kFunction; }
  bool IsFunction() override { return kind_ == Kind::kFunction; }
  bool IsSame(CefRefPtr<CefV8Value> that) override;
  bool GetBoolValue() override { return kind_ == Kind::kBool && bool_; }
  int32_t GetIntValue() override;
  uint32_t GetUIntValue() override;
  double GetDoubleValue() override { return kind_ == Kind::kNumber ? number_ : 0.0; }
  CefString GetStringValue() override;
  bool HasValue(const CefString& key) override;
  bool DeleteValue(const CefString& key) override;
  CefRefPtr<CefV8Value> GetValue(const CefString& key) override;
  bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                PropertyAttribute attribute) override;
  bool GetKeys(std::vector<CefString>& keys) override;
  CefString GetFunctionName() override;
  CefRefPtr<CefV8Handler> GetFunctionHandler() override;
  CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                        const CefV8ValueList& arguments) override;

  void set_bool(bool value) { bool_ = value; }

 private:
  Property* Find(const std::u16string& key);
  bool usable_object() const {
    return valid_ && (kind_ == Kind::kObject || kind_ == Kind::kFunction);
  }

  Kind kind_;
  bool valid_ = true;
  bool bool_ = false;
  double number_ = 0.0;
  std::u16string string_;  // a string's text, or a function's name
  CefRefPtr<CefV8Handler> handler_;
  std::vector<Property> properties_;  // in definition order

  IMPLEMENT_REFCOUNTING(V8ValueImpl);
};

// The implementation behind a CefV8Value of this layer (every one is).
V8ValueImpl* AsImpl(const CefRefPtr<CefV8Value>& value);

}  // namespace cef_internal

#endif  // CEF_COMMON_V8_VALUE_H_
