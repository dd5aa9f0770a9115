// The render delegate in a scripted render process: the test plays the page
// (contexts, calls, focus); calls reach the host over a real render channel.
#include "renderer/client_render_delegate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cef/testing/scripted_render_process.h"
#include "renderer/binding_announcement.h"
#include "renderer/test_render_channel.h"

namespace client_renderer {
namespace {

using cef_testing::FocusedNode;
using cef_testing::ScriptedRenderProcess;

// Passes the engine's render callbacks to one delegate, as the process
// shell does for its set.
class DelegateApp : public CefApp, public CefRenderProcessHandler {
 public:
  explicit DelegateApp(CefRefPtr<vemo::RenderDelegate> delegate) : delegate_(delegate) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }
  // Each forward puts this app in front of the engine's arguments, as the delegate hooks expect.
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    delegate_->OnRenderThreadCreated(this, extra_info);
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    delegate_->OnContextCreated(this, browser, frame, context);
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override {
    delegate_->OnFocusedNodeChanged(this, browser, frame, node);
  }

 private:
  CefRefPtr<vemo::RenderDelegate> delegate_;
  IMPLEMENT_REFCOUNTING(DelegateApp);
};

// Appends each pair at the list's current size, so names land at even indices and flags at odd
// ones, the layout the delegate reads two at a time.
CefRefPtr<CefListValue> ExtraInfo(const std::vector<std::pair<std::string, bool>>& pairs) {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  for (const auto& [name, is_sync] : pairs) {
    list->SetString(list->GetSize(), name);
    list->SetBool(list->GetSize(), is_sync);
  }
  return list;
}

class ClientRenderDelegateTest : public ::testing::Test {
 protected:
  // The handler is the process's; each test is a process of its own.
  void SetUp() override { g_v8_handler = nullptr; }
  // Clearing the shared handler before and after each test makes every test create its own on its
  // first context, as a fresh process would.
  void TearDown() override { g_v8_handler = nullptr; }

  // Builds a fresh delegate and scripted process with one browser; the extra information reaches
  // the delegate's OnRenderThreadCreated through DelegateApp.
  void Start(HostLink* host, CefRefPtr<CefListValue> extra_info) {
    delegate_ = new ClientRenderDelegate(host);
    process_ = std::make_unique<ScriptedRenderProcess>(new DelegateApp(delegate_.get()), extra_info);
    browser_ = process_->AddBrowser();
    main_frame_ = process_->main_frame_id(browser_);
  }

  CefRefPtr<ClientRenderDelegate> delegate_;
  std::unique_ptr<ScriptedRenderProcess> process_;
  int browser_ = 0;
  int64_t main_frame_ = 0;
};

TEST_F(ClientRenderDelegateTest, TheExtraInformationBecomesTheBindingsInOrder) {
  struct Case {
    const char* what;
    CefRefPtr<CefListValue> extra_info;
    std::vector<vemo::FunctionBinding> bindings;
  };
  CefRefPtr<CefListValue> odd = ExtraInfo({{"a", true}});
  // Index 2 makes the list three long, so the loop's second pair reads a flag past the end and
  // gets false.
  odd->SetString(2, "tail");  // a name without its flag
  // The unnamed first pair is skipped with a warning for binding 0, and b keeps its place as the
  // only binding.
  CefRefPtr<CefListValue> unnamed = ExtraInfo({{"", true}, {"b", true}});
  const std::vector<Case> cases = {
      {"two pairs", ExtraInfo({{"a", true}, {"b", false}}), {{u"a", true}, {u"b", false}}},
      {"empty", ExtraInfo({}), {}},
      {"none", nullptr, {}},
      {"a name without its flag", odd, {{u"a", true}, {u"tail", false}}},
      {"a pair without a name", unnamed, {{u"b", true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No host is needed, since only the parsing is checked and no context is made.
    CefRefPtr<ClientRenderDelegate> delegate = new ClientRenderDelegate(nullptr);
    delegate->OnRenderThreadCreated(nullptr, c.extra_info);
    EXPECT_EQ(delegate->bindings(), c.bindings);
  }
}

// Expected messages follow last_node_editable_, starting at false: field, field, body sends true
// once, then false when editability changes.
TEST_F(ClientRenderDelegateTest, FocusSendsOnlyChangesOfEditability) {
  struct Case {
    const char* what;
    std::vector<FocusedNode> moves;
    std::vector<bool> sent;
  };
  const std::vector<Case> cases = {
      {"field, field, body",
       {FocusedNode::kEditable, FocusedNode::kEditable, FocusedNode::kNotEditable},
       {true, false}},
      {"null first", {FocusedNode::kNone}, {}},
      {"button first", {FocusedNode::kNotEditable}, {}},
      {"field then nothing", {FocusedNode::kEditable, FocusedNode::kNone}, {true, false}},
      {"field, nothing, field",
       {FocusedNode::kEditable, FocusedNode::kNone, FocusedNode::kEditable},
       {true, false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new process and delegate per case, so last_node_editable_ starts at false again each time.
    Start(nullptr, nullptr);
    for (FocusedNode move : c.moves) process_->Focus(browser_, main_frame_, move);
    std::vector<bool> sent;
    for (const auto& message : process_->sent_messages()) {
      EXPECT_EQ(message.name, "ClientRenderer.FocusedNodeChanged");
      EXPECT_EQ(message.target, PID_BROWSER);
      EXPECT_EQ(message.arguments->GetSize(), 1u);
      EXPECT_EQ(message.arguments->GetType(0), VTYPE_BOOL);
      sent.push_back(message.arguments->GetBool(0));
    }
    EXPECT_EQ(sent, c.sent);
    // Ends the process before the next case starts another one.
    process_.reset();
  }
}

TEST_F(ClientRenderDelegateTest, EveryContextGetsTheFunctionsLockedAndOneAnnouncement) {
  Start(nullptr, ExtraInfo({{"a", true}, {"b", false}}));
  int64_t iframe = process_->AddFrame(browser_, "child", "https://other.example/");
  int main_context = process_->CreateContext(browser_, main_frame_);
  int iframe_context = process_->CreateContext(browser_, iframe);
  // A second context in the main frame stands for a reload; it must get the functions again.
  int reloaded = process_->CreateContext(browser_, main_frame_);
  ASSERT_TRUE(g_v8_handler);
  for (int context : {iframe_context, reloaded}) {
    SCOPED_TRACE(context);
    for (const char* name : {"a", "b"}) {
      EXPECT_TRUE(process_->HasFunction(context, name));
      // 7 is the read-only, not-enumerable and not-deletable flags together, as kBindingAttributes
      // sets them.
      EXPECT_EQ(process_->PropertyAttributes(context, name), 7);
      // Assignment and deletion must fail, and the function must still be there afterwards.
      EXPECT_FALSE(process_->Assign(context, name, CefV8Value::CreateInt(0)));
      EXPECT_FALSE(process_->Delete(context, name));
      EXPECT_TRUE(process_->HasFunction(context, name));
      // Every context's functions lead to the process's one handler.
      CefRefPtr<CefV8Value> function = process_->context(context)->GetGlobal()->GetValue(name);
      EXPECT_EQ(function->GetFunctionHandler().get(), g_v8_handler.get());
    }
    // Nothing bound shows up among the global's enumerable keys, because the functions are not
    // enumerable.
    EXPECT_TRUE(process_->Keys(context).empty());
  }
  // One announcement per context, in that context's frame, after binding.
  auto scripts = process_->executed_scripts();
  // Three contexts give three scripts, in the order the contexts were created, each run in its own
  // frame.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0].context_id, main_context);
  EXPECT_EQ(scripts[0].frame_id, main_frame_);
  EXPECT_EQ(scripts[1].context_id, iframe_context);
  EXPECT_EQ(scripts[1].frame_id, iframe);
  EXPECT_EQ(scripts[2].context_id, reloaded);
  for (const auto& script : scripts) {
    EXPECT_EQ(script.code, CefString(kBindingAnnouncementScript).ToString16());
    EXPECT_EQ(script.script_url, "");
  }
}

// With no extra information, nothing is bound, but the page is still told once.
TEST_F(ClientRenderDelegateTest, WithoutBindingsTheAnnouncementStillRuns) {
  Start(nullptr, nullptr);
  int context = process_->CreateContext(browser_, main_frame_);
  EXPECT_TRUE(process_->Keys(context).empty());
  ASSERT_EQ(process_->executed_scripts().size(), 1u);
}

// Checks only the script's text. It must test for the page function, wait for DOMContentLoaded,
// mark itself announced, and avoid both eval and the Function constructor.
TEST_F(ClientRenderDelegateTest, TheAnnouncementWaitsForThePagesScriptsAndCallsOnce) {
  // What the script must hold to, checked on its text; the e2e tests run it.
  std::string script = kBindingAnnouncementScript;
  EXPECT_NE(script.find("typeof VEMO_FINISHED_FUNCTION_BINDINGS !== 'function'"), std::string::npos);
  EXPECT_NE(script.find("DOMContentLoaded"), std::string::npos);
  EXPECT_NE(script.find("announced = true"), std::string::npos);
  EXPECT_EQ(script.find("eval"), std::string::npos);
  EXPECT_EQ(script.find("Function("), std::string::npos);
  EXPECT_EQ(std::string(kAnnouncementFunction), "VEMO_FINISHED_FUNCTION_BINDINGS");
}

TEST_F(ClientRenderDelegateTest, PageCallsOfSyncAndAsyncBindingsReachTheHost) {
  TestRenderChannel channel("delegate");
  ASSERT_TRUE(channel.ready());
  // Every synchronous call gets the integer 42 back from the host's thread.
  channel.set_answer([](const ViewHostMsg_OnJavascriptCallback_Params&) {
    ViewHostMsg_OnJavascriptCallback_ReturnVal reply;
    reply.type = ViewHostMsg_OnJavascriptCallback_ReturnVal::TYPE_INT;
    reply.int_value = 42;
    return std::optional<ViewHostMsg_OnJavascriptCallback_ReturnVal>(reply);
  });
  Start(&channel, ExtraInfo({{"a", true}, {"b", false}}));
  int64_t iframe = process_->AddFrame(browser_, "child", "https://other.example/");
  process_->CreateContext(browser_, main_frame_);
  int iframe_context = process_->CreateContext(browser_, iframe);

  // Calls from the iframe's context reach the same channel. The synchronous binding a returns the
  // host's answer to the page.
  auto sync = process_->Call(iframe_context, "a", {CefV8Value::CreateString("from iframe")});
  ASSERT_EQ(sync.outcome, cef_internal::ScriptCallResult::kReturned);
  EXPECT_EQ(sync.value->GetIntValue(), 42);
  // The asynchronous binding b returns undefined without waiting for the host.
  auto async = process_->Call(iframe_context, "b", {CefV8Value::CreateString("later")});
  ASSERT_EQ(async.outcome, cef_internal::ScriptCallResult::kReturned);
  EXPECT_TRUE(async.value->IsUndefined());

  // The asynchronous call is recorded by the channel's server thread, so the test waits for both
  // calls. The sync call, answered first, comes first.
  std::vector<ReceivedCall> calls = channel.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].sync);
  EXPECT_EQ(calls[0].params.function_name, u"a");
  EXPECT_EQ(calls[0].params.argument, u"from iframe");
  EXPECT_EQ(calls[0].params.channel_name, channel.RenderChannelName());
  EXPECT_FALSE(calls[1].sync);
  EXPECT_EQ(calls[1].params.function_name, u"b");
  // Ends the scripted process while the channel, declared earlier in the test, still exists.
  process_.reset();
}

}  // namespace
}  // namespace client_renderer
