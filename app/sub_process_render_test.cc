// The process shell as render-process handler: every render callback goes to
// the render delegates, answers follow the first-non-null / first-true rules,
// and the one client delegate is made at the first OnRenderThreadCreated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/sub_process.h"
#include "cef/testing/scripted_render_process.h"
#include "renderer/client_render_delegate.h"
#include "renderer/v8_handler_impl.h"

namespace vemo {
namespace {

using cef_testing::FocusedNode;
using cef_testing::ScriptedRenderProcess;

// Has no overrides; it exists only so the tests can compare handler identities.
class StubLoadHandler : public CefLoadHandler {
  IMPLEMENT_REFCOUNTING(StubLoadHandler);
};

// Logs each operation under its name and answers as told.
class RecordingDelegate : public SubProcess::RenderDelegate {
 public:
  // Both recorders share one log, not owned, so the log shows the order of calls across delegates.
  explicit RecordingDelegate(std::vector<std::string>* log) : log_(log) {}

  void OnRenderThreadCreated(CefRefPtr<CefApp> app, CefRefPtr<CefListValue>) override {
    Note("OnRenderThreadCreated", app);
  }
  void OnWebKitInitialized(CefRefPtr<CefApp> app) override { Note("OnWebKitInitialized", app); }
  void OnBrowserCreated(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser>) override {
    Note("OnBrowserCreated", app);
  }
  void OnBrowserDestroyed(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser>) override {
    Note("OnBrowserDestroyed", app);
  }
  CefRefPtr<CefLoadHandler> GetLoadHandler(CefRefPtr<CefApp> app) override {
    Note("GetLoadHandler", app);
    return load_handler;
  }
  bool OnBeforeNavigation(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                          CefRefPtr<CefRequest>, cef_navigation_type_t, bool) override {
    Note("OnBeforeNavigation", app);
    return answer;
  }
  void OnContextCreated(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                        CefRefPtr<CefV8Context>) override {
    Note("OnContextCreated", app);
  }
  void OnContextReleased(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                         CefRefPtr<CefV8Context>) override {
    Note("OnContextReleased", app);
  }
  void OnUncaughtException(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                           CefRefPtr<CefV8Context>, CefRefPtr<CefV8Exception>,
                           CefRefPtr<CefV8StackTrace>) override {
    Note("OnUncaughtException", app);
  }
  void OnFocusedNodeChanged(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                            CefRefPtr<CefDOMNode>) override {
    Note("OnFocusedNodeChanged", app);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefApp> app, CefRefPtr<CefBrowser>, CefProcessId,
                                CefRefPtr<CefProcessMessage>) override {
    Note("OnProcessMessageReceived", app);
    return answer;
  }

  // What the answering callbacks return; each case sets these.
  CefRefPtr<CefLoadHandler> load_handler;
  bool answer = false;
  // Prefix of every log line. The tests compare only this first word.
  std::string name;

 private:
  void Note(const char* what, CefRefPtr<CefApp> app) {
    // " without app" is appended when the app argument is null, so the expected logs also check
    // that SubProcess passes itself.
    log_->push_back(name + " " + what + (app.get() ? "" : " without app"));
  }
  std::vector<std::string>* log_;
  IMPLEMENT_REFCOUNTING(RecordingDelegate);
};

class SubProcessRenderTest : public ::testing::Test {
 protected:
  // The client delegate's global V8 handler is cleared on both sides of each test, so no test sees
  // another's.
  void SetUp() override { client_renderer::g_v8_handler = nullptr; }
  void TearDown() override { client_renderer::g_v8_handler = nullptr; }

  // Two recording delegates, named "low" and "high" by address.
  void AddRecorders() {
    CefRefPtr<RecordingDelegate> a = new RecordingDelegate(&log_);
    CefRefPtr<RecordingDelegate> b = new RecordingDelegate(&log_);
    // Names follow addresses because the delegates are visited in address order.
    low_ = a.get() < b.get() ? a : b;
    high_ = a.get() < b.get() ? b : a;
    low_->name = "low";
    high_->name = "high";
    // High is added first, so the logged low-then-high order comes from sorting, not insertion.
    // The third add is a duplicate and must be ignored.
    app_->AddRenderDelegate(high_.get());
    app_->AddRenderDelegate(low_.get());
    app_->AddRenderDelegate(low_.get());  // once each
  }

  // Each test gets a fresh object rather than the process-wide instance.
  CefRefPtr<SubProcess> app_ = new SubProcess();
  std::vector<std::string> log_;
  CefRefPtr<RecordingDelegate> low_, high_;
};

TEST_F(SubProcessRenderTest, TheFirstThreadCreationMakesTheOneClientDelegate) {
  EXPECT_TRUE(app_->render_delegates().empty());
  CefRefPtr<CefListValue> extra = CefListValue::Create();
  // String and bool pairs in the extra info become the client delegate's function bindings.
  extra->SetString(0, "a");
  extra->SetBool(1, true);
  extra->SetString(2, "b");
  extra->SetBool(3, false);
  app_->OnRenderThreadCreated(extra);
  // The second call, with an empty list, neither adds a second client delegate nor clears the
  // first call's bindings.
  app_->OnRenderThreadCreated(CefListValue::Create());
  ASSERT_EQ(app_->render_delegates().size(), 1u);
  auto* client =
      dynamic_cast<client_renderer::ClientRenderDelegate*>(app_->render_delegates()[0].get());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->bindings(),
            (std::vector<FunctionBinding>{{u"a", true}, {u"b", false}}));
  EXPECT_FALSE(client->last_node_editable());
}

TEST_F(SubProcessRenderTest, WithOnlyTheClientDelegateTheAnswersAreTheDefaults) {
  // Only the client delegate exists here, so every answering callback gives its default.
  ScriptedRenderProcess process(app_.get(), nullptr);
  int browser = process.AddBrowser();
  int64_t frame = process.main_frame_id(browser);
  EXPECT_FALSE(process.Navigate(browser, frame, "https://example.org/", NAVIGATION_LINK_CLICKED,
                                false));
  EXPECT_EQ(process.GetLoadHandler(), nullptr);
  EXPECT_FALSE(process.ReceiveProcessMessage(browser, CefProcessMessage::Create("x")));
}

TEST_F(SubProcessRenderTest, EveryCallbackReachesEveryDelegateInAddressOrder) {
  AddRecorders();
  {
    ScriptedRenderProcess process(app_.get(), nullptr);
    int browser = process.AddBrowser();
    int64_t frame = process.main_frame_id(browser);
    int context = process.CreateContext(browser, frame);
    // Leaving the block ends the scripted process, which accounts for the OnContextReleased and
    // OnBrowserDestroyed entries at the end of the expected log.
    process.UncaughtException(context, u"boom", 1);
    process.Focus(browser, frame, FocusedNode::kEditable);
  }
  std::vector<std::string> expected;
  for (const char* what :
       {"OnRenderThreadCreated", "OnWebKitInitialized", "OnBrowserCreated", "OnContextCreated",
        "OnUncaughtException", "OnFocusedNodeChanged", "OnContextReleased",
        "OnBrowserDestroyed"}) {
    expected.push_back(std::string("low ") + what);
    expected.push_back(std::string("high ") + what);
  }
  EXPECT_EQ(log_, expected);
  // The client delegate was made too, beside them.
  EXPECT_EQ(app_->render_delegates().size(), 3u);
}

TEST_F(SubProcessRenderTest, AnsweringCallbacksStopAtTheFirstAnswer) {
  AddRecorders();
  CefRefPtr<CefLoadHandler> handler = new StubLoadHandler();
  struct Case {
    const char* what;
    bool low_answers, high_answers;
    bool result;
    // Names of the delegates asked, in order, taken from the log prefixes.
    std::vector<std::string> asked;
  };
  // Nobody answers: both are asked, result false. Low answers: high is never asked. Only high
  // answers: both are asked, result true.
  const std::vector<Case> cases = {
      {"nobody", false, false, false, {"low", "high"}},
      {"the first", true, true, true, {"low"}},
      {"the second", false, true, true, {"low", "high"}},
  };
  ScriptedRenderProcess process(app_.get(), nullptr);
  int browser = process.AddBrowser();
  int64_t frame = process.main_frame_id(browser);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    low_->answer = c.low_answers;
    high_->answer = c.high_answers;
    // A handler is returned exactly when the delegate answers, so GetLoadHandler follows the same
    // first-answer rule.
    low_->load_handler = c.low_answers ? handler : nullptr;
    high_->load_handler = c.high_answers ? handler : nullptr;
    for (const char* call : {"OnBeforeNavigation", "GetLoadHandler", "OnProcessMessageReceived"}) {
      SCOPED_TRACE(call);
      log_.clear();
      bool result = false;
      if (std::string(call) == "OnBeforeNavigation") {
        result = process.Navigate(browser, frame, "https://example.org/", NAVIGATION_OTHER, false);
      } else if (std::string(call) == "GetLoadHandler") {
        CefRefPtr<CefLoadHandler> got = process.GetLoadHandler();
        // Any handler returned must be the stub itself.
        EXPECT_TRUE(got.get() == nullptr || got.get() == handler.get());
        result = got.get() != nullptr;
      } else {
        result = process.ReceiveProcessMessage(browser, CefProcessMessage::Create("m"));
      }
      EXPECT_EQ(result, c.result);
      std::vector<std::string> asked;
      // Keeps only the delegate name, the text before the first space.
      for (const std::string& line : log_) asked.push_back(line.substr(0, line.find(' ')));
      EXPECT_EQ(asked, c.asked);
    }
  }
}

TEST_F(SubProcessRenderTest, ARenderProcessWithoutAChannelBindsAndAnswersUndefined) {
  CefRefPtr<CefListValue> extra = CefListValue::Create();
  extra->SetString(0, "a");
  extra->SetBool(1, true);
  // The extra list binds a function "a", as in the first test; this fixture's process has no
  // channel name.
  ScriptedRenderProcess process(app_.get(), extra);
  int browser = process.AddBrowser();
  int64_t frame = process.main_frame_id(browser);
  int context = process.CreateContext(browser, frame);
  // Without a channel the bound function still returns normally, with undefined.
  auto result = process.Call(context, "a", {CefV8Value::CreateString("x")});
  ASSERT_EQ(result.outcome, cef_internal::ScriptCallResult::kReturned);
  EXPECT_TRUE(result.value->IsUndefined());
  EXPECT_EQ(process.PropertyAttributes(context, "a"), 7);
  EXPECT_EQ(process.executed_scripts().size(), 1u);
  // Focusing an editable node makes the client delegate send one named process message.
  process.Focus(browser, frame, FocusedNode::kEditable);
  ASSERT_EQ(process.sent_messages().size(), 1u);
  EXPECT_EQ(process.sent_messages()[0].name, "ClientRenderer.FocusedNodeChanged");
}

}  // namespace
}  // namespace vemo
