/*
 * Tests V8ValueImpl through both the CefV8Value API and the Script* entry points. It covers the
 * type checks, the number conversions, and how each property attribute limits script and the
 * application alike. It also checks that calls reach a recording CefV8Handler and carry back its
 * answer or exception, and that invalidation runs through a cycle of objects. Each test builds
 * fresh values, so no state carries from one test to the next.
 */
#include "cef/common/v8_value.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cef_internal {
namespace {

// Records the calls it gets and answers as it was told.
class RecordingHandler : public CefV8Handler {
 public:
  // Records the name and argument count, then answers with the preset answer, throw_message and
  // handled.
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> /*object*/,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    names.push_back(name.ToString());
    argument_count = arguments.size();
    retval = answer;
    exception = throw_message;
    return handled;
  }
  std::vector<std::string> names;
  size_t argument_count = 0;
  bool handled = true;
  CefRefPtr<CefV8Value> answer;
  std::string throw_message;
  IMPLEMENT_REFCOUNTING(RecordingHandler);
};

// Gives the implementation type, so the tests can reach the Script* methods.
CefRefPtr<V8ValueImpl> NewObject() { return AsImpl(CefV8Value::CreateObject()); }

TEST(V8ValueTest, PrimitivesAnswerTheirOwnTypeOnly) {
  EXPECT_TRUE(CefV8Value::CreateUndefined()->IsUndefined());
  EXPECT_TRUE(CefV8Value::CreateNull()->IsNull());
  EXPECT_TRUE(CefV8Value::CreateBool(true)->GetBoolValue());
  EXPECT_EQ(CefV8Value::CreateString("text")->GetStringValue(), CefString("text"));
  EXPECT_TRUE(CefV8Value::CreateString("")->IsString());
  // A getter for another kind gives an empty or zero default and does not convert. A bool has no
  // string, and the string "1" is no number, so it reads as 0.
  EXPECT_EQ(CefV8Value::CreateBool(true)->GetStringValue(), CefString());
  EXPECT_FALSE(CefV8Value::CreateString("1")->IsDouble());
  EXPECT_EQ(CefV8Value::CreateString("1")->GetIntValue(), 0);
}

TEST(V8ValueTest, NumbersAreDoublesThatMayAlsoBeWhole) {
  struct Case {
    CefRefPtr<CefV8Value> value;
    bool is_int, is_uint;
    int32_t int_value;
    double double_value;
  };
  std::vector<Case> cases = {
      {CefV8Value::CreateInt(42), true, true, 42, 42.0},
      {CefV8Value::CreateInt(-7), true, false, -7, -7.0},
      {CefV8Value::CreateUInt(4000000000u), false, true, -294967296, 4e9},
      {CefV8Value::CreateDouble(2.5), false, false, 2, 2.5},
      {CefV8Value::CreateDouble(3.0), true, true, 3, 3.0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(cases[i].value->IsDouble());
    EXPECT_EQ(cases[i].value->IsInt(), cases[i].is_int);
    EXPECT_EQ(cases[i].value->IsUInt(), cases[i].is_uint);
    EXPECT_EQ(cases[i].value->GetIntValue(), cases[i].int_value);
    EXPECT_EQ(cases[i].value->GetDoubleValue(), cases[i].double_value);
  }
}

TEST(V8ValueTest, ScriptObeysThePropertyAttributes) {
  constexpr int kAll = V8_PROPERTY_ATTRIBUTE_READONLY | V8_PROPERTY_ATTRIBUTE_DONTENUM |
                       V8_PROPERTY_ATTRIBUTE_DONTDELETE;
  struct Case {
    int attributes;
    bool assign_changes, delete_removes, listed;
  };
  // READONLY blocks only assignment, DONTENUM only listing, and DONTDELETE only deletion. kAll
  // blocks all three.
  const Case cases[] = {
      {V8_PROPERTY_ATTRIBUTE_NONE, true, true, true},
      {V8_PROPERTY_ATTRIBUTE_READONLY, false, true, true},
      {V8_PROPERTY_ATTRIBUTE_DONTENUM, true, true, false},
      {V8_PROPERTY_ATTRIBUTE_DONTDELETE, true, false, true},
      {kAll, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    CefRefPtr<V8ValueImpl> object = NewObject();
    CefRefPtr<CefV8Value> original = CefV8Value::CreateInt(1);
    // SetValue, the application's path, must accept every attribute set on a new property.
    ASSERT_TRUE(object->SetValue("p", original,
                                 static_cast<cef_v8_propertyattribute_t>(c.attributes)));
    EXPECT_EQ(object->ScriptAssign(u"p", CefV8Value::CreateInt(2)), c.assign_changes);
    // A refused assignment must leave the original value 1 in place.
    EXPECT_EQ(object->GetValue("p")->GetIntValue(), c.assign_changes ? 2 : 1);
    EXPECT_EQ(object->ScriptKeys() == std::vector<std::u16string>{u"p"}, c.listed);
    std::vector<CefString> keys;
    ASSERT_TRUE(object->GetKeys(keys));
    // GetKeys must agree with ScriptKeys and also leave out non-enumerable properties.
    EXPECT_EQ(keys.size(), c.listed ? 1u : 0u);
    EXPECT_EQ(object->ScriptDelete(u"p"), c.delete_removes);
    // A refused delete leaves the property present, and a successful one removes it.
    EXPECT_EQ(object->HasValue("p"), !c.delete_removes);
  }
}

TEST(V8ValueTest, ALockedReadOnlyPropertyCannotBeRedefinedByTheApplicationEither) {
  CefRefPtr<V8ValueImpl> object = NewObject();
  auto all = static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                     V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                                     V8_PROPERTY_ATTRIBUTE_DONTDELETE);
  ASSERT_TRUE(object->SetValue("f", CefV8Value::CreateInt(1), all));
  // DONTDELETE together with READONLY locks the property, so neither a new value nor a delete
  // through the API succeeds.
  EXPECT_FALSE(object->SetValue("f", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_FALSE(object->DeleteValue("f"));
  EXPECT_EQ(object->GetValue("f")->GetIntValue(), 1);
  // A plain property is replaced, attributes and all.
  ASSERT_TRUE(object->SetValue("g", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
  // Without DONTDELETE the new attributes replace the old, so g becomes read-only and the script
  // assignment after this fails.
  EXPECT_TRUE(object->SetValue("g", CefV8Value::CreateInt(2), V8_PROPERTY_ATTRIBUTE_READONLY));
  EXPECT_FALSE(object->ScriptAssign(u"g", CefV8Value::CreateInt(3)));
  // A null value is refused, and so is a property set on a number, which is no object.
  EXPECT_FALSE(object->SetValue("h", nullptr, V8_PROPERTY_ATTRIBUTE_NONE));
  EXPECT_FALSE(CefV8Value::CreateInt(1)->SetValue("x", CefV8Value::CreateInt(1),
                                                  V8_PROPERTY_ATTRIBUTE_NONE));
}

TEST(V8ValueTest, AFunctionCallReachesItsHandlerAndTakesItsAnswer) {
  CefRefPtr<RecordingHandler> handler = new RecordingHandler();
  CefRefPtr<V8ValueImpl> f = AsImpl(CefV8Value::CreateFunction("f", handler.get()));
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->IsFunction());
  EXPECT_TRUE(f->IsObject());
  EXPECT_EQ(f->GetFunctionName(), CefString("f"));

  // No answer is preset, so retval is null and the call gives undefined. The handler saw the name
  // "f" and one argument.
  ScriptCallResult undefined = f->ScriptCall(nullptr, {CefV8Value::CreateInt(1)});
  EXPECT_EQ(undefined.outcome, ScriptCallResult::kReturned);
  EXPECT_TRUE(undefined.value->IsUndefined());
  EXPECT_EQ(handler->names, std::vector<std::string>{"f"});
  EXPECT_EQ(handler->argument_count, 1u);

  handler->answer = CefV8Value::CreateInt(42);
  EXPECT_EQ(f->ScriptCall(nullptr, {}).value->GetIntValue(), 42);

  // The preset 42 would otherwise be returned.
  handler->handled = false;  // not handled: undefined, whatever retval says
  EXPECT_TRUE(f->ScriptCall(nullptr, {}).value->IsUndefined());

  handler->handled = true;
  handler->throw_message = "nope";
  ScriptCallResult threw = f->ScriptCall(nullptr, {});
  EXPECT_EQ(threw.outcome, ScriptCallResult::kThrew);
  EXPECT_EQ(threw.exception, u"nope");
  // A thrown call gives null through the API, since ExecuteFunction passes on only a kReturned
  // value.
  EXPECT_EQ(f->ExecuteFunction(nullptr, {}), nullptr);

  EXPECT_EQ(CefV8Value::CreateFunction("", handler.get()), nullptr);
  EXPECT_EQ(CefV8Value::CreateFunction("g", nullptr), nullptr);
  // A number is no function, so a script call on it is not callable.
  EXPECT_EQ(AsImpl(CefV8Value::CreateInt(1))->ScriptCall(nullptr, {}).outcome,
            ScriptCallResult::kNotCallable);
}

TEST(V8ValueTest, InvalidatedObjectsAndWhatTheyHoldRefuseEverythingAndLetGo) {
  CefRefPtr<V8ValueImpl> global = NewObject();
  CefRefPtr<V8ValueImpl> inner = NewObject();
  ASSERT_TRUE(global->SetValue("inner", inner.get(), V8_PROPERTY_ATTRIBUTE_NONE));
  // Each object now holds a reference to the other.
  ASSERT_TRUE(inner->SetValue("global", global.get(), V8_PROPERTY_ATTRIBUTE_NONE));  // a cycle
  // The walk must reach inner through its property, then stop when it comes back to global.
  global->Invalidate();
  EXPECT_FALSE(global->IsValid());
  EXPECT_FALSE(inner->IsValid());
  // An invalidated object reports no properties and accepts no new one.
  EXPECT_FALSE(global->HasValue("inner"));
  EXPECT_FALSE(global->SetValue("x", CefV8Value::CreateInt(1), V8_PROPERTY_ATTRIBUTE_NONE));
}

}  // namespace
}  // namespace cef_internal
