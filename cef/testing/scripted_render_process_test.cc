/*
 * Drives ScriptedRenderProcess the way a page and a render child would, against RenderApp, which
 * logs each render-process callback it gets, binds a "len" function into every new context, runs a
 * script in that context's frame and answers each focus change with a "focus" message. Each test
 * then checks one kind of evidence: the app's log, what page script observes on the global object,
 * the recorded scripts and messages, or a message delivered to a browser-side client. The last
 * test starts the scripted engine with CefInitialize and ends the render process inside a block
 * before CefShutdown.
 */
#include "cef/testing/scripted_render_process.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "cef/include/cef_client.h"
#include "cef/testing/scripted_engine.h"

namespace {

using cef_testing::FocusedNode;
using cef_testing::ScriptedRenderProcess;
using Outcome = cef_internal::ScriptCallResult;

// Answers every call with the length of its first string argument.
class LengthHandler : public CefV8Handler {
 public:
  // Returns true on every call, so every call counts as handled; with no arguments retval is left
  // unset. For the argument "four" the length is 4, which becomes CreateInt(4).
  bool Execute(const CefString& /*name*/, CefRefPtr<CefV8Value> /*object*/,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& /*exception*/) override {
    if (!arguments.empty()) retval = CefV8Value::CreateInt(static_cast<int32_t>(
                                arguments[0]->GetStringValue().length()));
    return true;
  }
  IMPLEMENT_REFCOUNTING(LengthHandler);
};

// A render-side application that logs its callbacks and binds "len" into
// every context.
class RenderApp : public CefApp, public CefRenderProcessHandler {
 public:
  // Returning this makes one object both the app and its render-process handler, so every callback
  // writes into the same log.
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // Records the list's size and whether it is read-only; for a null extra_info the process passes
  // an empty list, so the size is then 0.
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    log.push_back("OnRenderThreadCreated " + std::to_string(extra_info->GetSize()) +
                  (extra_info->IsReadOnly() ? " read-only" : ""));
  }
  void OnWebKitInitialized() override { log.push_back("OnWebKitInitialized"); }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
    log.push_back("OnBrowserCreated " + std::to_string(browser->GetIdentifier()));
  }
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override {
    log.push_back("OnBrowserDestroyed " + std::to_string(browser->GetIdentifier()));
  }
  void OnContextCreated(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    // Records whether the context belongs to the main frame, so the expected logs can tell
    // main-frame contexts from iframe contexts.
    log.push_back(std::string("OnContextCreated ") + (frame->IsMain() ? "main" : "iframe"));
    // READONLY, DONTENUM and DONTDELETE together, 1|2|4 = 7, the value PropertyAttributes reports
    // later: page script can neither overwrite, list nor delete "len".
    auto all = static_cast<cef_v8_propertyattribute_t>(V8_PROPERTY_ATTRIBUTE_READONLY |
                                                       V8_PROPERTY_ATTRIBUTE_DONTENUM |
                                                       V8_PROPERTY_ATTRIBUTE_DONTDELETE);
    context->GetGlobal()->SetValue("len", CefV8Value::CreateFunction("len", new LengthHandler),
                                   all);
    frame->ExecuteJavaScript("ready()", "", 0);
  }
  void OnContextReleased(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
                         CefRefPtr<CefV8Context> context) override {
    // " invalid" is appended only if the context is already invalid inside the callback; every
    // expected log shows it still valid there.
    log.push_back(std::string("OnContextReleased") + (context->IsValid() ? "" : " invalid"));
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> /*frame*/,
                            CefRefPtr<CefDOMNode> node) override {
    log.push_back(std::string("OnFocusedNodeChanged ") +
                  (!node ? "null" : node->IsEditable() ? "editable" : "plain"));
    CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("focus");
    // True only for an editable node; a plain node and a null node both send false.
    message->GetArgumentList()->SetBool(0, node && node->IsEditable());
    // The message to the browser process is recorded; the one to PID_RENDERER is refused and not
    // recorded, so each focus change records exactly one message.
    EXPECT_TRUE(browser->SendProcessMessage(PID_BROWSER, message));
    EXPECT_FALSE(browser->SendProcessMessage(PID_RENDERER, message));
  }
  bool OnBeforeNavigation(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest> request,
                          NavigationType, bool) override {
    // Cancels only this exact URL; every other navigation goes ahead.
    return request->GetURL().ToString() == "https://blocked.example/";
  }
  std::vector<std::string> log;
  IMPLEMENT_REFCOUNTING(RenderApp);
};

TEST(ScriptedRenderProcessTest, CallbacksArriveInTheOrderOfAProcessLife) {
  CefRefPtr<RenderApp> app = new RenderApp();
  {
    CefRefPtr<CefListValue> extra = CefListValue::Create();
    extra->SetString(0, "f");
    extra->SetBool(1, true);
    ScriptedRenderProcess process(app.get(), extra);
    int browser = process.AddBrowser();
    int64_t main = process.main_frame_id(browser);
    int64_t iframe = process.AddFrame(browser, "child", "https://other.example/");
    process.CreateContext(browser, main);
    process.CreateContext(browser, iframe);
    // The main frame already has a context, so it is released before the new one is created; hence
    // the OnContextReleased between the iframe's OnContextCreated and the second main one.
    process.CreateContext(browser, main);  // the main frame loads again
  }
  // At the end of the block the destructor releases the two contexts still alive, the iframe's and
  // the second main one, before OnBrowserDestroyed; extra's two entries give "2 read-only".
  EXPECT_EQ(app->log, (std::vector<std::string>{
                          "OnRenderThreadCreated 2 read-only", "OnWebKitInitialized",
                          "OnBrowserCreated 1", "OnContextCreated main",
                          "OnContextCreated iframe", "OnContextReleased",
                          "OnContextCreated main", "OnContextReleased", "OnContextReleased",
                          "OnBrowserDestroyed 1"}));
}

TEST(ScriptedRenderProcessTest, PageScriptSeesWhatTheApplicationBoundAsTheRealEngineWould) {
  CefRefPtr<RenderApp> app = new RenderApp();
  ScriptedRenderProcess process(app.get(), nullptr);
  int browser = process.AddBrowser();
  int context = process.CreateContext(browser, process.main_frame_id(browser));

  // The string reaches LengthHandler as arguments[0]; "four" has length 4.
  Outcome result = process.Call(context, "len", {CefV8Value::CreateString("four")});
  ASSERT_EQ(result.outcome, Outcome::kReturned);
  EXPECT_EQ(result.value->GetIntValue(), 4);
  // A name the global object never held is reported as not callable rather than returning
  // undefined.
  EXPECT_EQ(process.Call(context, "missing", {}).outcome, Outcome::kNotCallable);

  EXPECT_TRUE(process.HasFunction(context, "len"));
  EXPECT_EQ(process.PropertyAttributes(context, "len"), 7);
  EXPECT_EQ(process.PropertyAttributes(context, "missing"), -1);
  // Assign fails because "len" is read-only, Delete because it is don't-delete, and Keys is empty
  // because it is don't-enum; the last check shows "len" survived both attempts.
  EXPECT_FALSE(process.Assign(context, "len", CefV8Value::CreateInt(0)));
  EXPECT_FALSE(process.Delete(context, "len"));
  EXPECT_TRUE(process.Keys(context).empty());
  EXPECT_TRUE(process.HasFunction(context, "len"));

  // The page's own globals behave as plain properties.
  EXPECT_TRUE(process.Assign(context, "mine", CefV8Value::CreateInt(1)));
  // Keys lists only enumerable properties, so "mine" shows and "len" stays hidden.
  EXPECT_EQ(process.Keys(context), std::vector<std::string>{"mine"});
  EXPECT_TRUE(process.Delete(context, "mine"));

  // After the context's release its functions are gone.
  CefRefPtr<CefV8Value> global = process.context(context)->GetGlobal();
  process.ReleaseContext(context);
  EXPECT_FALSE(global->IsValid());
  // The released context id may still be passed; the call reports not callable instead of failing.
  EXPECT_EQ(process.Call(context, "len", {}).outcome, Outcome::kNotCallable);
}

TEST(ScriptedRenderProcessTest, ScriptsRunInTheFrameAndContextTheyWereGivenTo) {
  CefRefPtr<RenderApp> app = new RenderApp();
  ScriptedRenderProcess process(app.get(), nullptr);
  int browser = process.AddBrowser();
  int64_t main = process.main_frame_id(browser);
  int64_t iframe = process.AddFrame(browser, "child", "https://other.example/");
  int main_context = process.CreateContext(browser, main);
  int iframe_context = process.CreateContext(browser, iframe);
  // One script per context: each OnContextCreated ran "ready()" in its own frame.
  auto scripts = process.executed_scripts();
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].frame_id, main);
  EXPECT_EQ(scripts[0].context_id, main_context);
  EXPECT_EQ(scripts[0].code, u"ready()");
  EXPECT_EQ(scripts[0].start_line, 1);
  EXPECT_EQ(scripts[1].frame_id, iframe);
  EXPECT_EQ(scripts[1].context_id, iframe_context);
  // AddFrame makes the iframe a child of the main frame, so the browser counts two frames.
  EXPECT_EQ(process.frame(browser, iframe)->GetParent()->GetIdentifier(), main);
  EXPECT_EQ(process.browser(browser)->GetFrameCount(), 2u);
}

TEST(ScriptedRenderProcessTest, FocusReportsNodesAndNullAndOtherCallbacksAnswer) {
  CefRefPtr<RenderApp> app = new RenderApp();
  ScriptedRenderProcess process(app.get(), nullptr);
  int browser = process.AddBrowser();
  int64_t main = process.main_frame_id(browser);
  process.Focus(browser, main, FocusedNode::kEditable);
  process.Focus(browser, main, FocusedNode::kNotEditable);
  process.Focus(browser, main, FocusedNode::kNone);
  // Only the last three entries; the earlier ones come from startup and browser creation.
  std::vector<std::string> tail(app->log.end() - 3, app->log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"OnFocusedNodeChanged editable",
                                            "OnFocusedNodeChanged plain",
                                            "OnFocusedNodeChanged null"}));
  auto sent = process.sent_messages();
  // Three, not six, since the sends to PID_RENDERER are refused and not recorded.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].name, "focus");
  EXPECT_EQ(sent[0].target, PID_BROWSER);
  EXPECT_TRUE(sent[0].arguments->GetBool(0));
  EXPECT_FALSE(sent[1].arguments->GetBool(0));

  EXPECT_TRUE(process.Navigate(browser, main, "https://blocked.example/", NAVIGATION_LINK_CLICKED,
                               false));
  EXPECT_FALSE(process.Navigate(browser, main, "https://fine.example/", NAVIGATION_OTHER, false));
  // RenderApp does not override GetLoadHandler, so its null comes back unchanged.
  EXPECT_EQ(process.GetLoadHandler(), nullptr);
  // RenderApp does not override OnProcessMessageReceived, so the message counts as unhandled.
  EXPECT_FALSE(process.ReceiveProcessMessage(browser, CefProcessMessage::Create("x")));
}

TEST(ScriptedRenderProcessTest, TheRenderThreadIsTheOneThatStartedTheProcess) {
  CefRefPtr<RenderApp> app = new RenderApp();
  ScriptedRenderProcess process(app.get(), nullptr);
  int browser = process.AddBrowser();
  int64_t main = process.main_frame_id(browser);
  int context = 0;
  // This thread did not construct the process, so both calls are refused.
  std::thread other([&] {
    context = process.CreateContext(browser, main);
    process.browser(browser)->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("x"));
  });
  other.join();
  // A refused CreateContext returns 0, the same as for an unknown frame.
  EXPECT_EQ(context, 0);
  EXPECT_TRUE(process.sent_messages().empty());
}

// A browser-side client that keeps the process messages it receives.
class ReceivingClient : public CefClient, public CefRenderHandler {
 public:
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  // A windowless browser needs a view size; a fixed 100x100 is enough here.
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 100, 100);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int,
               int) override {}
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override {
    // Records name, source process and the browser id the client was given.
    received.push_back(message->GetName().ToString() + " from " +
                       (source == PID_RENDERER ? "renderer" : "browser") + " of " +
                       std::to_string(browser->GetIdentifier()));
    return false;
  }
  std::vector<std::string> received;
  IMPLEMENT_REFCOUNTING(ReceivingClient);
};

TEST(ScriptedRenderProcessTest, MessagesToTheBrowserProcessReachItsClientOnTheUiThread) {
  CefSettings settings;
  settings.windowless_rendering_enabled = 1;
  // Starts the scripted engine without an app or sandbox info.
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
  CefRefPtr<ReceivingClient> client = new ReceivingClient();
  CefWindowInfo info;
  info.SetAsWindowless(0, true);
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), "", CefBrowserSettings(), nullptr));
  // One round of loop work completes the browser's creation, so the engine then lists its id.
  CefDoMessageLoopWork();
  int engine_browser = cef_testing::ScriptedEngine::Get()->browser_ids().back();
  {
    CefRefPtr<RenderApp> app = new RenderApp();
    ScriptedRenderProcess process(app.get(), nullptr);
    // Linking to the engine's browser makes messages sent to PID_BROWSER reach this client.
    int browser = process.AddBrowser(engine_browser);
    process.Focus(browser, process.main_frame_id(browser), FocusedNode::kEditable);
    // The focus message is already recorded on the render side, but delivery waits for the
    // engine's next loop round.
    EXPECT_TRUE(client->received.empty());  // not before the next round
    CefDoMessageLoopWork();
    // The source is PID_RENDERER and the browser is the engine's, not the render-side id.
    EXPECT_EQ(client->received, std::vector<std::string>{"focus from renderer of " +
                                                         std::to_string(engine_browser)});
  }
  // Reached only after the block destroyed the render process.
  CefShutdown();
}

}  // namespace
