// Script values, the handlers behind functions made from native code, and
// the script contexts of a render process.
//
//   class Handler : public CefV8Handler { ... IMPLEMENT_REFCOUNTING(Handler); };
//   void OnContextCreated(browser, frame, context) {
//     CefRefPtr<CefV8Value> f = CefV8Value::CreateFunction("hello", new Handler);
//     context->GetGlobal()->SetValue("hello", f, V8_PROPERTY_ATTRIBUTE_READONLY);
//   }
//
// Threads: everything here belongs to the render thread of a render process
// (the thread its CefRenderProcessHandler runs on); values are not shared
// with other threads.
#ifndef CEF_INCLUDE_CEF_V8_H_
#define CEF_INCLUDE_CEF_V8_H_

#include <cstdint>
#include <vector>

#include "cef/include/cef_base.h"
#include "cef/include/cef_browser.h"
#include "cef/include/cef_frame.h"
#include "cef/include/internal/cef_types_render.h"

class CefV8Value;

typedef std::vector<CefRefPtr<CefV8Value>> CefV8ValueList;
typedef cef_v8_propertyattribute_t CefV8PropertyAttribute;

// The native side of functions made with CefV8Value::CreateFunction.
class CefV8Handler : public virtual CefBaseRefCounted {
 public:
  // Script called the function `name` with `object` as its receiver and
  // `arguments`. Return true when the call was handled: `retval` (left null:
  // undefined) becomes the call's value, or a non-empty `exception` is
  // thrown to the caller as an Error with that message. Returning false
  // gives the caller undefined.
  virtual bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
                       const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
                       CefString& exception) = 0;
};

// A script value: undefined, null, a boolean, a number, a string, an object
// or a function. Numbers are doubles; IsInt / IsUInt tell whether one is a
// whole number in the 32-bit range.
class CefV8Value : public virtual CefBaseRefCounted {
 public:
  typedef cef_v8_propertyattribute_t PropertyAttribute;

  static CefRefPtr<CefV8Value> CreateUndefined();
  static CefRefPtr<CefV8Value> CreateNull();
  static CefRefPtr<CefV8Value> CreateBool(bool value);
  static CefRefPtr<CefV8Value> CreateInt(int32_t value);
  static CefRefPtr<CefV8Value> CreateUInt(uint32_t value);
  static CefRefPtr<CefV8Value> CreateDouble(double value);
  static CefRefPtr<CefV8Value> CreateString(const CefString& value);
  // A plain object without properties.
  static CefRefPtr<CefV8Value> CreateObject();
  // A function called `name` whose calls reach handler->Execute. Null when
  // name is empty or there is no handler.
  static CefRefPtr<CefV8Value> CreateFunction(const CefString& name,
                                              CefRefPtr<CefV8Handler> handler);

  // False once the context the value belongs to has been released.
  virtual bool IsValid() = 0;
  virtual bool IsUndefined() = 0;
  virtual bool IsNull() = 0;
  virtual bool IsBool() = 0;
  virtual bool IsInt() = 0;
  virtual bool IsUInt() = 0;
  // True for every number, whole or not.
  virtual bool IsDouble() = 0;
  virtual bool IsString() = 0;
  // True for objects and functions.
  virtual bool IsObject() = 0;
  virtual bool IsFunction() = 0;
  // The same value (same object, or equal primitive).
  virtual bool IsSame(CefRefPtr<CefV8Value> that) = 0;

  // The value as that type; false / 0 / "" for a value of another type.
  virtual bool GetBoolValue() = 0;
  virtual int32_t GetIntValue() = 0;
  virtual uint32_t GetUIntValue() = 0;
  virtual double GetDoubleValue() = 0;
  virtual CefString GetStringValue() = 0;

  // Objects only (false / null for other values).
  // True when the object has its own property `key`.
  virtual bool HasValue(const CefString& key) = 0;
  // Removes the property; false when it does not exist or cannot be deleted
  // (V8_PROPERTY_ATTRIBUTE_DONTDELETE).
  virtual bool DeleteValue(const CefString& key) = 0;
  // The property's value; null when there is none.
  virtual CefRefPtr<CefV8Value> GetValue(const CefString& key) = 0;
  // Defines the property with `value` and `attribute`, replacing one that
  // exists. False when the existing property cannot be redefined (it has
  // V8_PROPERTY_ATTRIBUTE_DONTDELETE and is read-only or has other
  // attributes), or value is null.
  virtual bool SetValue(const CefString& key, CefRefPtr<CefV8Value> value,
                        PropertyAttribute attribute) = 0;
  // The names of the enumerable own properties, in the order they were
  // defined.
  virtual bool GetKeys(std::vector<CefString>& keys) = 0;

  // Functions only (empty / null for other values).
  virtual CefString GetFunctionName() = 0;
  virtual CefRefPtr<CefV8Handler> GetFunctionHandler() = 0;
  // Calls the function with `object` (null: undefined) as receiver. The
  // call's value (undefined when the handler gave none), or null when the
  // handler threw.
  virtual CefRefPtr<CefV8Value> ExecuteFunction(CefRefPtr<CefV8Value> object,
                                                const CefV8ValueList& arguments) = 0;
};

// One script context: the global object of one document of one frame.
// Every load of a frame makes a new context; the old one is released.
class CefV8Context : public virtual CefBaseRefCounted {
 public:
  // False once the context has been released.
  virtual bool IsValid() = 0;
  virtual CefRefPtr<CefBrowser> GetBrowser() = 0;
  virtual CefRefPtr<CefFrame> GetFrame() = 0;
  // The context's global object (window).
  virtual CefRefPtr<CefV8Value> GetGlobal() = 0;
  virtual bool IsSame(CefRefPtr<CefV8Context> that) = 0;
};

// An exception that script did not catch.
class CefV8Exception : public virtual CefBaseRefCounted {
 public:
  // "Uncaught ReferenceError: f is not defined" and the like.
  virtual CefString GetMessage() = 0;
  virtual CefString GetScriptResourceName() = 0;
  // 1-based; 0 when unknown.
  virtual int GetLineNumber() = 0;
};

// The script stack where an exception was thrown.
class CefV8StackTrace : public virtual CefBaseRefCounted {
 public:
  virtual bool IsValid() = 0;
  virtual int GetFrameCount() = 0;
};

#endif  // CEF_INCLUDE_CEF_V8_H_
