/*
 * Tests the scripted engine by standing up a real CefInitialize/CefShutdown cycle around each
 * test, with a TestApp for the process hooks. Windowless browsers get a LoggingClient that appends
 * one string per callback to the fixture's log_. A test scripts engine events or calls the API,
 * pumps CefDoMessageLoopWork, and compares log_ and the recorded calls() with what should have
 * happened. ServingClient exercises resource requests on the engine's IO thread. ScriptedDriver
 * then runs EngineContractTest against this engine: each Play step first checks the last recorded
 * call, then scripts the events the real engine would report.
 */
#include "cef/testing/scripted_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cef/include/cef_cookie.h"
#include "cef/include/cef_task.h"
#include "cef/include/wrapper/cef_stream_resource_handler.h"
#include "cef/testing/engine_contract.h"

namespace {

using cef_testing::Call;
using cef_testing::ScriptedEngine;

// A client that logs every callback it gets.
class LoggingClient : public CefClient,
                      public CefDisplayHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRenderHandler,
                      public CefJSDialogHandler {
 public:
  // log and destroyed are borrowed from the fixture and must outlive the client, which the engine
  // may release only at close or shutdown.
  explicit LoggingClient(std::vector<std::string>* log, bool* destroyed)
      : log_(log), destroyed_(destroyed) {}
  // Lets a test see exactly when the last reference, possibly the engine's, went away.
  ~LoggingClient() override { *destroyed_ = true; }

  // All five getters return this, so every kind of callback lands in the same log and keeps its
  // relative order.
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }

  // Returning true makes the engine use this rect, which view_rect() then reports: 1280x720 unless
  // a test changes width first.
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    log_->push_back("GetViewRect");
    rect = CefRect(0, 0, width, 720);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList& rects,
               const void* buffer, int w, int h) override {
    // Logs the dirty-rect count, the size and the first pixel byte. For example, scripting two
    // rects over a 4x2 buffer filled with 7 gives "OnPaint 2 4x2 7". Reading buffer[0] assumes a
    // non-empty buffer.
    log_->push_back("OnPaint " + std::to_string(rects.size()) + " " + std::to_string(w) + "x" +
                    std::to_string(h) + " " +
                    std::to_string(static_cast<const uint8_t*>(buffer)[0]));
  }
  // Keeps the browser so tests can drive it; OnBeforeClose clears it and so drops the client's
  // reference to the browser.
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    log_->push_back("OnAfterCreated");
    browser = b;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    log_->push_back("OnBeforeClose");
    browser = nullptr;
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
    log_->push_back("OnTitleChange " + title.ToString());
  }
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                       const CefString& url) override {
    // IsMain tells the main frame from iframes added with AddFrame.
    log_->push_back(std::string("OnAddressChange ") + (frame->IsMain() ? "main " : "sub ") +
                    url.ToString());
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code,
                   const CefString& text, const CefString& url) override {
    // The error code is logged as its integer value, followed by the main/sub marker of the frame.
    log_->push_back("OnLoadError " + std::to_string(code) + " " + text.ToString() + " " +
                    url.ToString() + (frame->IsMain() ? " main" : " sub"));
  }
  // Setting suppress and returning false yields a DialogOutcome with suppressed true,
  // handler_returned false and continued false, since the callback is never run.
  bool OnJSDialog(CefRefPtr<CefBrowser>, const CefString&, const CefString&, JSDialogType,
                  const CefString& message, const CefString&, CefRefPtr<CefJSDialogCallback>,
                  bool& suppress) override {
    log_->push_back("OnJSDialog " + message.ToString());
    suppress = true;
    return false;
  }

  // Read on every GetViewRect, so changing it before a resize changes the rect the engine rereads.
  int width = 1280;
  CefRefPtr<CefBrowser> browser;

 private:
  std::vector<std::string>* log_;
  bool* destroyed_;
  IMPLEMENT_REFCOUNTING(LoggingClient);
};

// Browser-process hooks whose effects the tests read back through the engine's accessors and the
// two public flags.
class TestApp : public CefApp, public CefBrowserProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override {
    // Runs during CefInitialize itself, which is why custom_schemes() is already filled before any
    // loop round.
    registrar->AddCustomScheme("vemo", true, false, false);
  }
  void OnContextInitialized() override {
    context_initialized = true;
    // Gives cookie_schemes() the two schemes in this order once the first round has run.
    CefCookieManager::GetGlobalManager()->SetSupportedSchemes({"http", "https"});
  }
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> line) override {
    // Only the renderer command line is changed; a gpu-process line keeps no arguments.
    if (line->GetSwitchValue("type") == "renderer") line->AppendArgument("--channel=x");
  }
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra) override {
    // Recorded so the test can tell the hook ran on the engine's IO thread.
    on_io = CefCurrentlyOn(TID_IO);
    // Writing at index GetSize() appends: on the empty list this puts "fn" at 0 and true at 1.
    extra->SetString(extra->GetSize(), "fn");
    extra->SetBool(extra->GetSize(), true);
  }
  // Plain fields, written on the callback's thread and read by the test only after the call that
  // ran the hook has returned.
  bool context_initialized = false;
  bool on_io = false;
  IMPLEMENT_REFCOUNTING(TestApp);
};

class ScriptedEngineTest : public ::testing::Test {
 protected:
  // Windowless rendering is enabled because the clients receive frames through OnPaint; a failed
  // ASSERT here ends the test before its body runs.
  void SetUp() override {
    app_ = new TestApp();
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app_.get(), nullptr));
    engine_ = ScriptedEngine::Get();
    ASSERT_NE(engine_, nullptr);
  }
  // client_ is released before CefShutdown, so the engine's closing path holds the last reference;
  // afterwards no engine may remain.
  void TearDown() override {
    client_ = nullptr;
    CefShutdown();
    EXPECT_EQ(ScriptedEngine::Get(), nullptr);
  }
  // Each call replaces client_ with a fresh LoggingClient, so tests that create one browser
  // observe that browser's callbacks.
  int CreateBrowser(const std::string& url = "") {
    client_ = new LoggingClient(&log_, &client_destroyed_);
    CefWindowInfo info;
    // The second argument makes the browser transparent, which the recorded kCreateBrowser call
    // reports.
    info.SetAsWindowless(0, true);
    CefBrowserSettings settings;
    settings.file_access_from_file_urls = STATE_ENABLED;
    EXPECT_TRUE(CefBrowserHost::CreateBrowser(info, client_.get(), url, settings, nullptr));
    // This round delivers GetViewRect and OnAfterCreated, which fills client_->browser for the
    // test.
    CefDoMessageLoopWork();
    // browser_ids() is in creation order, so back() is the browser just made.
    return engine_->browser_ids().back();
  }

  CefRefPtr<TestApp> app_;
  ScriptedEngine* engine_ = nullptr;
  CefRefPtr<LoggingClient> client_;
  // Shared by every LoggingClient the fixture makes; a fixture member outlives each client, even
  // one released at TearDown's shutdown.
  std::vector<std::string> log_;
  bool client_destroyed_ = false;
};

// Custom schemes are registered synchronously in CefInitialize, but OnContextInitialized waits for
// the first CefDoMessageLoopWork.
TEST_F(ScriptedEngineTest, ContextIsInitialisedInTheFirstRound) {
  EXPECT_FALSE(app_->context_initialized);
  EXPECT_EQ(engine_->custom_schemes(), std::vector<std::u16string>{u"vemo"});
  CefDoMessageLoopWork();
  EXPECT_TRUE(app_->context_initialized);
  ASSERT_EQ(engine_->cookie_schemes().size(), 2u);
  // Index 1 shows the schemes are kept in the order the application gave them.
  EXPECT_EQ(engine_->cookie_schemes()[1].ToString(), "https");
}

TEST_F(ScriptedEngineTest, CreationAsksTheViewThenReportsTheBrowser) {
  int id = CreateBrowser("https://example.com/");
  EXPECT_EQ(log_, (std::vector<std::string>{"GetViewRect", "OnAfterCreated"}));
  // The view rect is the one LoggingClient answered during creation.
  EXPECT_EQ(engine_->view_rect(id), CefRect(0, 0, 1280, 720));
  std::vector<Call> calls = engine_->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].type, Call::kCreateBrowser);
  EXPECT_EQ(calls[0].url, "https://example.com/");
  // transparent and file_access come from SetAsWindowless and the browser settings given in
  // CreateBrowser.
  EXPECT_TRUE(calls[0].transparent);
  EXPECT_EQ(calls[0].file_access, STATE_ENABLED);
  ASSERT_TRUE(client_->browser);
  EXPECT_EQ(client_->browser->GetIdentifier(), id);
  // Windowless creation is reported by the host as disabled window rendering.
  EXPECT_TRUE(client_->browser->GetHost()->IsWindowRenderingDisabled());
}

TEST_F(ScriptedEngineTest, RecordsWhatTheApplicationAsks) {
  int id = CreateBrowser();
  // Drops the creation record, so the six calls below sit at indices 0 to 5.
  engine_->TakeCalls();
  CefRefPtr<CefBrowser> b = client_->browser;
  // API calls are recorded at once, with no loop round, and carry the main frame's identifier.
  b->GetMainFrame()->LoadURL("file:///page.html");
  b->GetMainFrame()->ExecuteJavaScript(u"go()", "", 0);
  CefMouseEvent mouse;
  mouse.x = 16;
  // Coordinates are recorded unchanged, negative ones included.
  mouse.y = -1;
  mouse.modifiers = EVENTFLAG_LEFT_MOUSE_BUTTON;
  b->GetHost()->SendMouseClickEvent(mouse, MBT_LEFT, false, 2);
  b->GetHost()->SendMouseWheelEvent(mouse, 0, 120);
  CefKeyEvent key;
  key.type = KEYEVENT_CHAR;
  key.windows_key_code = 0x61;
  b->GetHost()->SendKeyEvent(key);
  // Besides being recorded, the zoom level is what GetZoomLevel answers right away.
  b->GetHost()->SetZoomLevel(2);
  std::vector<Call> calls = engine_->calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].type, Call::kLoadURL);
  EXPECT_EQ(calls[0].frame_id, engine_->main_frame_id(id));
  EXPECT_EQ(calls[0].url, "file:///page.html");
  EXPECT_EQ(calls[1].type, Call::kExecuteJavaScript);
  EXPECT_EQ(calls[1].code, u"go()");
  EXPECT_EQ(calls[2].type, Call::kMouseClick);
  EXPECT_EQ(calls[2].mouse.x, 16);
  EXPECT_EQ(calls[2].mouse.y, -1);
  EXPECT_EQ(calls[2].click_count, 2);
  EXPECT_FALSE(calls[2].mouse_up);
  EXPECT_EQ(calls[3].type, Call::kMouseWheel);
  EXPECT_EQ(calls[3].delta_y, 120);
  EXPECT_EQ(calls[4].type, Call::kKey);
  EXPECT_EQ(calls[4].key.type, KEYEVENT_CHAR);
  EXPECT_EQ(calls[5].type, Call::kZoom);
  EXPECT_EQ(calls[5].zoom_level, 2);
  EXPECT_EQ(b->GetHost()->GetZoomLevel(), 2);
}

TEST_F(ScriptedEngineTest, ScriptedEventsArriveInOrderInTheNextRound) {
  int id = CreateBrowser();
  log_.clear();
  // The iframe's identifier is used as frame_id for the sub-frame events below; 0 stands for the
  // main frame.
  int64_t child = engine_->AddFrame(id, "child", "about:blank");
  engine_->AddressChange(id, 0, "https://a/");
  engine_->AddressChange(id, child, "https://b/");
  engine_->TitleChange(id, u"T");
  engine_->LoadError(id, child, ERR_NAME_NOT_RESOLVED, "ERR_NAME_NOT_RESOLVED", "https://b/");
  // Scripted events only queue; nothing reaches the client until the loop runs.
  EXPECT_TRUE(log_.empty());
  CefDoMessageLoopWork();
  EXPECT_EQ(log_, (std::vector<std::string>{
                      "OnAddressChange main https://a/", "OnAddressChange sub https://b/",
                      "OnTitleChange T",
                      "OnLoadError -105 ERR_NAME_NOT_RESOLVED https://b/ sub"}));
  // A main-frame AddressChange also updates the frame's URL.
  EXPECT_EQ(client_->browser->GetMainFrame()->GetURL().ToString(), "https://a/");
}

TEST_F(ScriptedEngineTest, PaintsAndInvalidateRepaintsTheWholeView) {
  int id = CreateBrowser();
  log_.clear();
  // 4 bytes per pixel for a 4x2 view makes 32 bytes, all 7.
  std::vector<uint8_t> pixels(4 * 4 * 2, 7);
  engine_->Paint(id, PET_VIEW, {CefRect(0, 0, 1, 1), CefRect(2, 0, 1, 1)}, pixels, 4, 2);
  CefDoMessageLoopWork();
  // Invalidate repaints the last scripted pixels as one rect covering the view, in the next round;
  // hence "OnPaint 1 4x2 7".
  client_->browser->GetHost()->Invalidate(PET_VIEW);
  CefDoMessageLoopWork();
  EXPECT_EQ(log_, (std::vector<std::string>{"OnPaint 2 4x2 7", "OnPaint 1 4x2 7"}));
}

TEST_F(ScriptedEngineTest, DialogOutcomeShowsTheHandlersAnswer) {
  int id = CreateBrowser();
  // The outcome is shared with the engine and filled only when the dialog is delivered in a round.
  auto outcome = engine_->JSDialog(id, "https://a/", JSDIALOGTYPE_ALERT, u"x", u"");
  EXPECT_FALSE(outcome->delivered);
  CefDoMessageLoopWork();
  EXPECT_TRUE(outcome->delivered);
  EXPECT_TRUE(outcome->suppressed);
  EXPECT_FALSE(outcome->handler_returned);
  EXPECT_FALSE(outcome->continued);
}

TEST_F(ScriptedEngineTest, CloseEndsWithOnBeforeCloseAndReleasesTheClient) {
  int id = CreateBrowser();
  log_.clear();
  CefRefPtr<CefBrowser> b = client_->browser;
  b->GetHost()->CloseBrowser(true);
  // Scripted after the close, this title never reaches the client: the log shows only
  // OnBeforeClose.
  engine_->TitleChange(id, u"late");
  client_ = nullptr;  // the engine still holds the client
  EXPECT_FALSE(client_destroyed_);
  CefDoMessageLoopWork();
  EXPECT_EQ(log_, (std::vector<std::string>{"OnBeforeClose"}));
  // The round that ran OnBeforeClose also released the engine's reference to the client.
  EXPECT_TRUE(client_destroyed_);
  EXPECT_TRUE(engine_->browser_ids().empty());
  // A closed browser kept by the test answers with no main frame.
  EXPECT_FALSE(b->GetMainFrame());
}

TEST_F(ScriptedEngineTest, EngineLossClosesBrowsersAndRefusesNewOnes) {
  CreateBrowser();
  log_.clear();
  // OnBeforeClose for every open browser arrives in the next round; CreateBrowser is refused from
  // then on.
  engine_->EngineLost();
  CefDoMessageLoopWork();
  EXPECT_EQ(log_, (std::vector<std::string>{"OnBeforeClose"}));
  CefWindowInfo info;
  info.SetAsWindowless(0, true);
  EXPECT_FALSE(CefBrowserHost::CreateBrowser(info, client_.get(), "", CefBrowserSettings(),
                                             nullptr));
}

TEST_F(ScriptedEngineTest, ShutdownClosesOpenBrowsers) {
  CreateBrowser();
  log_.clear();
  client_ = nullptr;
  // Shutdown closes open browsers synchronously, so OnBeforeClose and the client's release have
  // happened by the time it returns.
  CefShutdown();
  EXPECT_EQ(log_, (std::vector<std::string>{"OnBeforeClose"}));
  EXPECT_TRUE(client_destroyed_);
  // TearDown's CefShutdown is then a no-op; start again for it.
  CefSettings settings;
  // Reinitialising reuses app_, so TearDown has a live engine to shut down and can check that
  // Get() is null afterwards.
  ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, app_.get(), nullptr));
}

TEST_F(ScriptedEngineTest, ChildProcessHooks) {
  // Runs the hook on this thread, the UI thread, and returns the command line as TestApp left it.
  CefRefPtr<CefCommandLine> renderer = engine_->LaunchChildProcess("renderer");
  CefCommandLine::ArgumentList args;
  renderer->GetArguments(args);
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0].ToString(), "--channel=x");
  CefRefPtr<CefCommandLine> gpu = engine_->LaunchChildProcess("gpu-process");
  EXPECT_FALSE(gpu->HasArguments());

  // Returns only after TestApp's hook has run on the IO thread, so on_io can be read safely
  // afterwards.
  CefRefPtr<CefListValue> extra = engine_->RunRenderProcessThreadCreated();
  EXPECT_TRUE(app_->on_io);
  ASSERT_EQ(extra->GetSize(), 2u);
  EXPECT_EQ(extra->GetString(0).ToString(), "fn");
  EXPECT_TRUE(extra->GetBool(1));
}

// A test thread scripts the engine (frames come and go, events, paints)
// while the UI thread delivers and the application reads the frames: no
// data race (the suite runs under ThreadSanitizer), no frame used after
// it has gone.
TEST_F(ScriptedEngineTest, ScriptingFromAnotherThreadWhileTheUiThreadRuns) {
  // The script thread adds and removes one iframe in each of its 300 iterations, scripting events
  // for it in between, while this thread pumps and reads frames.
  const int id = CreateBrowser();
  CefRefPtr<CefBrowser> b = client_->browser;
  std::atomic<bool> done{false};
  std::thread script([&] {
    std::vector<uint8_t> pixels(4 * 2 * 2, 1);
    for (int i = 0; i < 300; ++i) {
      // Events scripted for this frame may still be queued when RemoveFrame runs below, so
      // delivery can find the frame already gone.
      const int64_t frame = engine_->AddFrame(id, "f", "https://a/");
      engine_->AddressChange(id, frame, "https://b/" + std::to_string(i));
      // i % 2 and i % 3 vary the loading and back-history states from one iteration to the next.
      engine_->LoadingStateChange(id, i % 2 == 0, i % 3 == 0, false);
      engine_->Paint(id, PET_VIEW, {CefRect(0, 0, 2, 2)}, pixels, 2, 2);
      (void)engine_->view_rect(id);
      (void)engine_->client(id);
      engine_->RemoveFrame(id, frame);
    }
    done = true;
  });
  // done is atomic, so this loop sees the script thread's last write and stops after it.
  while (!done) {
    CefDoMessageLoopWork();
    std::vector<int64_t> ids;
    b->GetFrameIdentifiers(ids);
    for (int64_t fid : ids) {
      // A frame listed by GetFrameIdentifiers may be removed before GetFrame, which is why the
      // frame is checked before use.
      if (CefRefPtr<CefFrame> frame = b->GetFrame(fid)) (void)frame->GetURL();
    }
    (void)b->GetFrameCount();
    (void)b->IsLoading();
    (void)b->CanGoBack();
    // Records a call and queues a repaint each round, adding UI-side traffic alongside the
    // scripted paints.
    b->GetHost()->Invalidate(PET_VIEW);
  }
  script.join();
  // Drains what was scripted after the last loop round; with every added iframe removed, only the
  // main frame is left.
  CefDoMessageLoopWork();
  EXPECT_EQ(b->GetFrameCount(), 1u);
}

// The browser's history and document are what the engine last reported,
// as with the real engine (which reports them with the loading state).
TEST_F(ScriptedEngineTest, HistoryAndDocumentFollowTheScriptedEvents) {
  const int id = CreateBrowser();
  CefRefPtr<CefBrowser> b = client_->browser;
  EXPECT_FALSE(b->CanGoBack());
  EXPECT_FALSE(b->CanGoForward());
  EXPECT_FALSE(b->HasDocument());  // the initial blank page is none
  engine_->AddressChange(id, 0, "about:blank");
  CefDoMessageLoopWork();
  EXPECT_FALSE(b->HasDocument());
  engine_->AddressChange(id, 0, "https://a/");
  // Loading-state events carry the history flags: here back is possible and forward is not.
  engine_->LoadingStateChange(id, false, true, false);
  CefDoMessageLoopWork();
  EXPECT_TRUE(b->HasDocument());
  EXPECT_TRUE(b->CanGoBack());
  EXPECT_FALSE(b->CanGoForward());
  // HistoryChange and DocumentChange, like every scripted event, take effect only in the next
  // round.
  engine_->HistoryChange(id, false, true);
  engine_->DocumentChange(id, false);
  EXPECT_TRUE(b->CanGoBack());  // not before the next round
  CefDoMessageLoopWork();
  EXPECT_FALSE(b->CanGoBack());
  EXPECT_TRUE(b->CanGoForward());
  EXPECT_FALSE(b->HasDocument());
}

// The API's thread rules hold in the double as in the real engine.
TEST_F(ScriptedEngineTest, CreateBrowserIsRefusedOffTheUiThread) {
  bool created = true;
  bool on_ui = true;
  std::thread other([&] {
    // CefCurrentlyOn(TID_UI) is false on this thread, and CreateBrowser called here returns false.
    on_ui = CefCurrentlyOn(TID_UI);
    CefRefPtr<LoggingClient> client = new LoggingClient(&log_, &client_destroyed_);
    CefWindowInfo info;
    info.SetAsWindowless(0, true);
    created = CefBrowserHost::CreateBrowser(info, client.get(), "", CefBrowserSettings(), nullptr);
  });
  other.join();
  EXPECT_FALSE(on_ui);
  EXPECT_FALSE(created);
  // The test body's own thread counts as the engine's UI thread, not its IO thread.
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  EXPECT_FALSE(CefCurrentlyOn(TID_IO));
  CefDoMessageLoopWork();
  // A refused creation leaves nothing behind for the next round to report.
  EXPECT_TRUE(engine_->browser_ids().empty());
}

TEST(ScriptedEngineProcessTest, ExecuteProcessReturnsMinusOneInTheBrowser) {
  char prog[] = "prog";
  char type[] = "--type=renderer";
  char* browser_argv[] = {prog};
  char* child_argv[] = {prog, type};
  // Without a --type switch CefExecuteProcess returns -1, which marks the browser process.
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(1, browser_argv), nullptr, nullptr), -1);
  // The exit code is static and outlives an engine, so it is reset to 0 after use to avoid
  // affecting later tests.
  ScriptedEngine::SetChildProcessExitCode(3);
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(2, child_argv), nullptr, nullptr), 3);
  ScriptedEngine::SetChildProcessExitCode(0);
}

TEST(ScriptedEngineProcessTest, InitializeRejectsBadSettings) {
  CefSettings settings;
  settings.size = 100;
  // A wrong size field and a multi-threaded message loop are both refused, and no engine is left
  // behind.
  EXPECT_FALSE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
  CefSettings threaded;
  threaded.multi_threaded_message_loop = 1;
  EXPECT_FALSE(CefInitialize(CefMainArgs(), threaded, nullptr, nullptr));
  EXPECT_EQ(ScriptedEngine::Get(), nullptr);
}


// A client whose request handler serves one image, holds one request
// without ever answering, and lets everything else load.
class ServingClient : public CefClient,
                      public CefLifeSpanHandler,
                      public CefRenderHandler,
                      public CefRequestHandler {
 public:
  // ProcessRequest returns true but never runs its callback, so the request never gets an answer;
  // only Cancel has an effect, setting the owner's cancelled flag.
  class StuckHandler : public CefResourceHandler {
   public:
    explicit StuckHandler(ServingClient* owner) : owner_(owner) {}
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback>) override { return true; }
    void GetResponseHeaders(CefRefPtr<CefResponse>, int64_t&, CefString&) override {}
    bool ReadResponse(void*, int, int&, CefRefPtr<CefCallback>) override { return false; }
    void Cancel() override { owner_->cancelled = true; }

   private:
    // Raw pointer back to the client; the client must outlive any Cancel call.
    ServingClient* owner_;
    IMPLEMENT_REFCOUNTING(StuckHandler);
  };

  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    rect = CefRect(0, 0, 64, 64);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType, const RectList&, const void*, int,
               int) override {}
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override { browser = b; }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override { browser = nullptr; }

  // Runs on the engine's IO thread and records the thread, the frame (0 for a null frame) and the
  // method, then picks a handler by URL; returning null leaves the request unintercepted.
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>,
                                                   CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override {
    on_io = CefCurrentlyOn(TID_IO);
    on_ui = CefCurrentlyOn(TID_UI);
    frame_id = frame ? frame->GetIdentifier() : 0;
    method = request->GetMethod().ToString();
    const std::string url = request->GetURL().ToString();
    if (url == "https://vemo/image/1") {
      static char bytes[] = "\x89PNG-ish";
      // Subtracting 1 drops the array's terminating NUL, so the served body equals the literal's
      // characters.
      return new CefStreamResourceHandler("image/png",
                                          CefStreamReader::CreateForData(bytes, sizeof bytes - 1));
    }
    if (url == "https://vemo/stuck") return new StuckHandler(this);
    return nullptr;
  }

  CefRefPtr<CefBrowser> browser;
  // Written on the IO thread and read by the test only after FetchResource, which blocks, has
  // returned.
  bool on_io = false;
  bool on_ui = true;
  int64_t frame_id = 0;
  std::string method;
  bool cancelled = false;
  IMPLEMENT_REFCOUNTING(ServingClient);
};

TEST_F(ScriptedEngineTest, ResourceRequestsMeetTheHandlerOnTheIoThread) {
  CefRefPtr<ServingClient> client = new ServingClient();
  CefWindowInfo info;
  info.SetAsWindowless(0, true);
  ASSERT_TRUE(CefBrowserHost::CreateBrowser(info, client.get(), "", CefBrowserSettings(), nullptr));
  CefDoMessageLoopWork();
  const int id = engine_->browser_ids().back();
  // Passing this iframe's identifier with POST checks that both reach GetResourceHandler
  // unchanged.
  const int64_t sub = engine_->AddFrame(id, "side", "https://example.com/");

  cef_testing::FetchOutcome served = engine_->FetchResource(id, "https://vemo/image/1", sub, "POST");
  EXPECT_TRUE(client->on_io);
  EXPECT_FALSE(client->on_ui);
  EXPECT_EQ(client->frame_id, sub);
  EXPECT_EQ(client->method, "POST");
  ASSERT_TRUE(served.intercepted);
  // The stream handler answers 200 with the MIME type it was built with.
  EXPECT_EQ(served.served.outcome, cef_internal::ServedResource::kServed);
  EXPECT_EQ(served.served.status, 200);
  EXPECT_EQ(served.served.body, "\x89PNG-ish");
  EXPECT_EQ(served.served.mime_type, "image/png");

  // Not the handler's: the engine would load it.
  cef_testing::FetchOutcome passed = engine_->FetchResource(id, "https://example.com/a.png");
  EXPECT_FALSE(passed.intercepted);
  // frame_id 0, the default, is passed on as the main frame's real identifier.
  EXPECT_EQ(client->frame_id, engine_->main_frame_id(id));

  // Never answered: abandoned at the deadline.
  cef_testing::FetchOutcome stuck =
      engine_->FetchResource(id, "https://vemo/stuck", 0, "GET", std::chrono::milliseconds(20));
  // With a 20 ms deadline the stuck handler is cancelled and the outcome fails with ERR_TIMED_OUT.
  ASSERT_TRUE(stuck.intercepted);
  EXPECT_EQ(stuck.served.outcome, cef_internal::ServedResource::kFailed);
  EXPECT_EQ(stuck.served.error, ERR_TIMED_OUT);
  EXPECT_TRUE(client->cancelled);

  // The local client holds the browser, so it is closed and OnBeforeClose delivered before
  // TearDown's shutdown.
  client->browser->GetHost()->CloseBrowser(true);
  CefDoMessageLoopWork();
  EXPECT_FALSE(client->browser);
}

}  // namespace

// The engine contract, against the scripted engine (the test plays the
// engine's part where the page would).
namespace {

// Static hooks called by EngineContractTest. Each Play step first checks the last recorded call,
// then scripts the engine's reports, which are delivered in the next CefDoMessageLoopWork.
struct ScriptedDriver {
  static bool Start(CefRefPtr<CefApp> app = nullptr) {
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    // Uses the fixture's windowless settings; the app is optional.
    return CefInitialize(CefMainArgs(), settings, app, nullptr);
  }
  static void ShowPage(CefRefPtr<CefBrowser> browser, const CefRect& view) {
    // One full-view dirty rect at 4 bytes per pixel: a 1280x720 view makes 3,686,400 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(view.width) * view.height * 4, 0x80);
    ScriptedEngine::Get()->Paint(browser->GetIdentifier(), PET_VIEW, {view}, std::move(pixels),
                                 view.width, view.height);
  }
  static std::string PageUrl(const std::string& name) { return "file:///pages/" + name; }
  // The last thing the application asked of the browser, which the scripted
  // engine then answers as the real one would.
  static void ExpectLastCall(CefRefPtr<CefBrowser> browser, Call::Type type,
                             const std::string& url = std::string()) {
    // ASSERT in a void helper returns only from the helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop their own step too; an empty url skips the URL check.
    const std::vector<Call> calls = ScriptedEngine::Get()->calls();
    ASSERT_FALSE(calls.empty()) << "nothing asked of the engine";
    const Call& last = calls.back();
    ASSERT_EQ(last.type, type) << "the engine was not asked what the contract needs";
    ASSERT_EQ(last.browser_id, browser->GetIdentifier());
    if (!url.empty()) {
      ASSERT_EQ(last.url, url);
    }
  }
  static void PlayNavigation(CefRefPtr<CefBrowser> browser, const std::string& url,
                             const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(ExpectLastCall(browser, Call::kLoadURL, url));
    ScriptedEngine* engine = ScriptedEngine::Get();
    const int id = browser->GetIdentifier();
    // Loading starts, then address, title and paint, then loading stops, each with history flags
    // false; they queue in this order and are delivered in it.
    engine->LoadingStateChange(id, true, false, false);
    engine->AddressChange(id, 0, url);
    // Widens each byte to one UTF-16 unit, which reproduces ASCII titles.
    engine->TitleChange(id, std::u16string(title.begin(), title.end()));
    ShowPage(browser, engine->view_rect(id));  // a loaded page paints
    engine->LoadingStateChange(id, false, false, false);
  }
  static void PlayLoadError(CefRefPtr<CefBrowser> browser, const std::string& url,
                            cef_errorcode_t code) {
    ASSERT_NO_FATAL_FAILURE(ExpectLastCall(browser, Call::kLoadURL, url));
    ScriptedEngine* engine = ScriptedEngine::Get();
    const int id = browser->GetIdentifier();
    engine->LoadingStateChange(id, true, false, false);
    // Reported on the main frame (0) between the loading start and stop.
    engine->LoadError(id, 0, code, "ERR_CONNECTION_REFUSED", url);
    engine->LoadingStateChange(id, false, false, false);
  }
  static void PlayZoom(CefRefPtr<CefBrowser> browser, double level, const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(ExpectLastCall(browser, Call::kZoom));
    ASSERT_EQ(ScriptedEngine::Get()->calls().back().zoom_level, level);
    ScriptedEngine* engine = ScriptedEngine::Get();
    const int id = browser->GetIdentifier();
    engine->TitleChange(id, std::u16string(title.begin(), title.end()));
    // The layout page's 100 pixel blue box, at the zoom's scale.
    const CefRect view = engine->view_rect(id);
    // Rounded side of the box: level 0 gives 100, level 1 gives 120, level 2 gives 144, level -1
    // gives 83. Both loops clamp the box to the view.
    const int side = static_cast<int>(100 * std::pow(1.2, level) + 0.5);
    std::vector<uint8_t> frame(static_cast<size_t>(view.width) * view.height * 4, 0xff);
    // memcpy copies this value's four bytes into each pixel in host byte order.
    const uint32_t blue = 0xFF0000FFu;
    for (int y = 0; y < std::min(side, view.height); ++y) {
      for (int x = 0; x < std::min(side, view.width); ++x) {
        std::memcpy(&frame[(static_cast<size_t>(y) * view.width + x) * 4], &blue, 4);
      }
    }
    engine->Paint(id, PET_VIEW, {view}, std::move(frame), view.width, view.height);
  }
  // The real engine asks for the view again and paints at its new size.
  static void PlayResize(CefRefPtr<CefBrowser> browser, const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(ExpectLastCall(browser, Call::kWasResized));
    ScriptedEngine* engine = ScriptedEngine::Get();
    const int id = browser->GetIdentifier();
    // This round is where the engine calls GetViewRect again; the driver then asks the render
    // handler itself and requires the same rect.
    CefDoMessageLoopWork();  // where the scripted engine rereads the view
    CefRect view;
    CefRefPtr<CefRenderHandler> render = engine->client(id)->GetRenderHandler();
    ASSERT_TRUE(render->GetViewRect(browser, view));
    ASSERT_EQ(engine->view_rect(id), view) << "the scripted engine did not reread the view";
    engine->TitleChange(id, std::u16string(title.begin(), title.end()));
    ShowPage(browser, view);
  }
  // The real engine fetches the main frame's document through the
  // application's handler and shows what it served.
  static void PlayServedPage(CefRefPtr<CefBrowser> browser, const std::string& url,
                             const std::string& title) {
    ASSERT_NO_FATAL_FAILURE(ExpectLastCall(browser, Call::kLoadURL, url));
    ScriptedEngine* engine = ScriptedEngine::Get();
    const int id = browser->GetIdentifier();
    engine->LoadingStateChange(id, true, false, false);
    // Blocks the calling thread until the application's handler answers, so that handler must not
    // need UI-thread work to finish.
    const cef_testing::FetchOutcome fetched = engine->FetchResource(id, url);
    ASSERT_TRUE(fetched.intercepted) << "the application's handler was not met";
    ASSERT_EQ(fetched.served.outcome, cef_internal::ServedResource::kServed);
    ASSERT_EQ(fetched.served.status, 200);
    // The served document must contain the exact title element before the navigation events are
    // scripted.
    ASSERT_NE(fetched.served.body.find("<title>" + title + "</title>"), std::string::npos)
        << "the served page does not carry that title: " << fetched.served.body;
    engine->AddressChange(id, 0, url);
    engine->TitleChange(id, std::u16string(title.begin(), title.end()));
    ShowPage(browser, engine->view_rect(id));
    engine->LoadingStateChange(id, false, false, false);
  }
  // The real engine launches the child on the UI thread at the first
  // navigation and asks for its start information on its IO thread.
  static void PlayRenderChild(CefRefPtr<CefBrowser> browser) {
    ASSERT_NO_FATAL_FAILURE(ExpectLastCall(browser, Call::kLoadURL));
    ASSERT_TRUE(CefCurrentlyOn(TID_UI));
    ScriptedEngine* engine = ScriptedEngine::Get();
    // Must run on the UI thread (asserted above); the command line comes back with its type switch
    // intact.
    ASSERT_EQ(engine->LaunchChildProcess("renderer")->GetSwitchValue("type").ToString(),
              "renderer");
    // The application's hook must add exactly one value to the start information.
    ASSERT_EQ(engine->RunRenderProcessThreadCreated()->GetSize(), 1u);
  }
  static void PlayInput(CefRefPtr<CefBrowser> browser, cef_contract::Input input,
                        const std::string& title, const CefRect& changed, uint32_t bgra) {
    if (input == cef_contract::Input::kClick) {
      ASSERT_NO_FATAL_FAILURE(ExpectLastCall(browser, Call::kMouseClick));
      // A click must end with the button's release, recorded as mouse_up true.
      ASSERT_TRUE(ScriptedEngine::Get()->calls().back().mouse_up);
    } else {
      ASSERT_NO_FATAL_FAILURE(ExpectLastCall(browser, Call::kKey));
    }
    ScriptedEngine* engine = ScriptedEngine::Get();
    const int id = browser->GetIdentifier();
    engine->TitleChange(id, std::u16string(title.begin(), title.end()));
    // The real engine paints the whole frame; only the dirty part changed.
    const CefRect view = engine->view_rect(id);
    // The frame is white at 4 bytes per pixel with only the changed rect filled with bgra. The
    // changed rect must lie inside the view, since indexing uses y * view.width + x.
    std::vector<uint8_t> frame(static_cast<size_t>(view.width) * view.height * 4, 0xff);
    for (int y = changed.y; y < changed.y + changed.height; ++y) {
      for (int x = changed.x; x < changed.x + changed.width; ++x) {
        std::memcpy(&frame[(static_cast<size_t>(y) * view.width + x) * 4], &bgra, 4);
      }
    }
    // Only the changed rect is reported dirty, although the buffer holds the whole frame.
    engine->Paint(id, PET_VIEW, {changed}, std::move(frame), view.width, view.height);
  }
};

}  // namespace

namespace cef_contract {
// Runs every EngineContractTest case with ScriptedDriver as its type parameter under the name
// Scripted.
INSTANTIATE_TYPED_TEST_SUITE_P(Scripted, EngineContractTest, ScriptedDriver);
}  // namespace cef_contract
