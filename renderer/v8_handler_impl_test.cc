// The bridge over a real render channel: the host's end answers on a thread
// of its own while the test, as the render thread, calls the handler.
#include "renderer/v8_handler_impl.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "cef/common/v8_value.h"
#include "renderer/test_render_channel.h"

namespace client_renderer {
namespace {

using ReturnVal = ViewHostMsg_OnJavascriptCallback_ReturnVal;

// The second member is the sync flag: async_f exercises the one-way path and sync_f the blocking
// one.
std::vector<vemo::FunctionBinding> Bindings() {
  return {{u"async_f", false}, {u"sync_f", true}};
}

// Calls the handler as page script calls a bound function: the value the
// page gets (undefined when the handler left retval alone) and Execute's
// result.
struct PageCall {
  bool handled = false;
  CefRefPtr<CefV8Value> value;
  std::string exception;
};

// Stands in for the engine's call site: a null retval after Execute is what the page would see as
// undefined.
PageCall CallFunction(V8HandlerImpl* handler, const std::string& name,
                      const CefV8ValueList& arguments) {
  PageCall call;
  // Left null on purpose, so a handler that never writes it is visible as undefined.
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  // The receiver object is ignored by Execute, so any value serves here.
  call.handled = handler->Execute(name, CefV8Value::CreateUndefined(), arguments, retval, exception);
  call.value = retval ? retval : CefV8Value::CreateUndefined();
  call.exception = exception.ToString();
  return call;
}

TEST(V8HandlerImplTest, OnlyASingleValidStringIsSentAsTheArgument) {
  // A string made unusable by Invalidate: IsValid then fails, so ArgumentOf must send empty text.
  CefRefPtr<CefV8Value> released = CefV8Value::CreateString("gone");
  cef_internal::AsImpl(released)->Invalidate();
  struct Case {
    const char* what;
    CefV8ValueList arguments;
    std::u16string sent;
  };
  // Each case names what the page passed and the text the host should receive; only the first two
  // send their own text.
  const std::vector<Case> cases = {
      {"one string", {CefV8Value::CreateString("hello")}, u"hello"},
      {"one empty string", {CefV8Value::CreateString("")}, u""},
      {"one number", {CefV8Value::CreateInt(5)}, u""},
      {"one bool", {CefV8Value::CreateBool(true)}, u""},
      {"one object", {CefV8Value::CreateObject()}, u""},
      {"nothing", {}, u""},
      {"two strings", {CefV8Value::CreateString("a"), CefV8Value::CreateString("b")}, u""},
      {"a string and more", {CefV8Value::CreateString("a"), CefV8Value::CreateInt(1)}, u""},
      {"a value no longer valid", {released}, u""},
      {"a null reference", {nullptr}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // ArgumentOf is static and pure, so no channel is needed for this test.
    EXPECT_EQ(V8HandlerImpl::ArgumentOf(c.arguments), c.sent);
  }
}

TEST(V8HandlerImplTest, AnAsynchronousCallReachesTheHostAndReturnsUndefinedAtOnce) {
  // Named per test so that concurrent runs do not share a channel.
  TestRenderChannel channel("async");
  ASSERT_TRUE(channel.ready());
  CefRefPtr<V8HandlerImpl> handler = new V8HandlerImpl(Bindings(), &channel);
  // Both calls return before the host has read anything; the second passes a number, so its
  // argument goes out empty.
  PageCall one = CallFunction(handler.get(), "async_f", {CefV8Value::CreateString("payload")});
  PageCall two = CallFunction(handler.get(), "async_f", {CefV8Value::CreateInt(3)});
  EXPECT_TRUE(one.handled);
  EXPECT_TRUE(one.value->IsUndefined());
  EXPECT_TRUE(two.value->IsUndefined());
  EXPECT_TRUE(one.exception.empty());
  // Asynchronous sends do not wait, so the test must wait for the host's thread to have read both.
  std::vector<ReceivedCall> calls = channel.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].sync);
  EXPECT_EQ(calls[0].routing_id, kRoutingIdJavascriptCallback);
  EXPECT_EQ(calls[0].params.function_name, u"async_f");
  EXPECT_EQ(calls[0].params.argument, u"payload");
  EXPECT_EQ(calls[0].params.channel_name, channel.RenderChannelName());
  EXPECT_EQ(calls[1].params.argument, u"");
}

// Fills every field so that only type decides what ValueOf picks; e.g. type 3 must give the int 42
// and never the text.
ReturnVal Reply(int32_t type) {
  ReturnVal reply;
  reply.type = type;
  reply.string_value = u"text";
  reply.bool_value = true;
  reply.int_value = 42;
  reply.double_value = 2.5;
  return reply;
}

TEST(V8HandlerImplTest, ASynchronousCallReturnsTheHostsAnswer) {
  TestRenderChannel channel("sync");
  ASSERT_TRUE(channel.ready());
  // All cases share one handler and channel, so calls accumulate across them.
  CefRefPtr<V8HandlerImpl> handler = new V8HandlerImpl(Bindings(), &channel);
  // The argument names the reply to give; "error" asks for an error reply.
  channel.set_answer([](const ViewHostMsg_OnJavascriptCallback_Params& params)
                         -> std::optional<ReturnVal> {
    // std::nullopt makes the host answer with an error reply, which leaves the reply at no value.
    if (params.argument == u"error") return std::nullopt;
    // The argument is ASCII digits, so the narrowing copy is exact; "-1" parses to a negative
    // type.
    return Reply(std::stoi(std::string(params.argument.begin(), params.argument.end())));
  });
  struct Case {
    const char* argument;
    std::function<bool(CefRefPtr<CefV8Value>)> expect;
  };
  const std::vector<Case> cases = {
      {"1", [](auto v) { return v->IsString() && v->GetStringValue() == CefString("text"); }},
      {"2", [](auto v) { return v->IsBool() && v->GetBoolValue(); }},
      {"3", [](auto v) { return v->IsInt() && v->GetIntValue() == 42; }},
      {"4", [](auto v) { return v->IsDouble() && !v->IsInt() && v->GetDoubleValue() == 2.5; }},
      {"0", [](auto v) { return v->IsUndefined(); }},
      {"5", [](auto v) { return v->IsUndefined(); }},
      {"-1", [](auto v) { return v->IsUndefined(); }},
      {"error", [](auto v) { return v->IsUndefined(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    PageCall call = CallFunction(handler.get(), "sync_f", {CefV8Value::CreateString(c.argument)});
    // Even an error or unknown type counts as handled; exception is never set.
    EXPECT_TRUE(call.handled);
    EXPECT_TRUE(call.exception.empty());
    EXPECT_TRUE(c.expect(call.value));
  }
  // No wait needed here: each synchronous call returned only after the host had answered it.
  std::vector<ReceivedCall> calls = channel.calls();
  // One received call per case proves that the error and unknown-type cases were still sent.
  ASSERT_EQ(calls.size(), cases.size());
  EXPECT_TRUE(calls[0].sync);
  EXPECT_EQ(calls[0].routing_id, kRoutingIdJavascriptCallback);
  EXPECT_EQ(calls[0].params.function_name, u"sync_f");
  EXPECT_EQ(calls[0].params.channel_name, channel.RenderChannelName());
}

TEST(V8HandlerImplTest, NamesThatAreNoBindingAreNotHandledAndNotSent) {
  TestRenderChannel channel("unknown");
  ASSERT_TRUE(channel.ready());
  CefRefPtr<V8HandlerImpl> handler = new V8HandlerImpl(Bindings(), &channel);
  EXPECT_FALSE(CallFunction(handler.get(), "other", {}).handled);
  // Find compares with ==, so neither a different case nor a trailing space matches.
  EXPECT_FALSE(CallFunction(handler.get(), "ASYNC_F", {}).handled);  // case matters
  EXPECT_FALSE(CallFunction(handler.get(), "async_f ", {}).handled);
  // A call after them arrives first: nothing was sent for the others.
  EXPECT_TRUE(CallFunction(handler.get(), "async_f", {CefV8Value::CreateString("marker")}).handled);
  // The channel preserves order, so if any earlier call had been sent it would arrive before the
  // marker.
  std::vector<ReceivedCall> calls = channel.WaitForCalls(1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].params.argument, u"marker");
}

// The answer would be an int, so undefined can only come from the hang-up.
TEST(V8HandlerImplTest, AHostThatGoesAwayDuringASynchronousCallLeavesItUndefined) {
  TestRenderChannel channel("hangup");
  ASSERT_TRUE(channel.ready());
  channel.set_answer([](const ViewHostMsg_OnJavascriptCallback_Params&) {
    return std::optional<ReturnVal>(Reply(ReturnVal::TYPE_INT));
  });
  // The host side drops the channel while the synchronous request is pending, so the reply stays
  // at its no-value default.
  channel.HangUpOnNextCall();
  CefRefPtr<V8HandlerImpl> handler = new V8HandlerImpl(Bindings(), &channel);
  PageCall call = CallFunction(handler.get(), "sync_f", {CefV8Value::CreateString("x")});
  EXPECT_TRUE(call.handled);
  EXPECT_TRUE(call.value->IsUndefined());
  // The request did reach the host before the hang-up.
  EXPECT_EQ(channel.calls().size(), 1u);
  // Later calls on the dead channel return at once, undefined as well.
  EXPECT_TRUE(CallFunction(handler.get(), "sync_f", {})
                  .value->IsUndefined());
}

// A render process whose browser process got no channel name for it.
class NoChannel : public HostLink {
 public:
  // Sends through an Ipc that was never opened.
  bool SendToHost(IPC::Message* message) override { return ipc.Send(message); }
  // Empty name: Execute still builds and sends params, since host_ is non-null.
  std::string RenderChannelName() const override { return ""; }
  vemo::Ipc ipc;  // never opened
};

TEST(V8HandlerImplTest, WithoutAChannelCallsAreHandledAndReturnUndefinedAtOnce) {
  NoChannel link;
  CefRefPtr<V8HandlerImpl> handler = new V8HandlerImpl(Bindings(), &link);
  // The synchronous path must still return instead of blocking when the send cannot go out.
  PageCall sync = CallFunction(handler.get(), "sync_f", {CefV8Value::CreateString("x")});
  PageCall async = CallFunction(handler.get(), "async_f", {CefV8Value::CreateString("x")});
  EXPECT_TRUE(sync.handled);
  EXPECT_TRUE(sync.value->IsUndefined());
  EXPECT_TRUE(async.handled);
  EXPECT_TRUE(async.value->IsUndefined());
}

}  // namespace
}  // namespace client_renderer
