// What the application relies on from an engine, written once as a typed
// test suite and run against every engine: the scripted one in the unit
// suite (cef/testing/scripted_engine_test.cc), the headless one in the
// engine label (tests/e2e/engine_contract_test.cc). A double that answered
// differently from the real engine would fail here.
//
// Each engine supplies a driver type with:
//   static bool Start(CefRefPtr<CefApp> app = nullptr);
//                                          // CefInitialize as its tests do
//   static void ShowPage(CefRefPtr<CefBrowser> browser, const CefRect& view);
//                                          // the page paints something new
//   static std::string PageUrl(const std::string& name);
//                                          // a page of tests/e2e/pages
//   static void PlayNavigation(CefRefPtr<CefBrowser> browser, const std::string& url,
//                              const std::string& title);
//                                          // LoadURL(url) was asked: the page loads
//   static void PlayLoadError(CefRefPtr<CefBrowser> browser, const std::string& url,
//                             cef_errorcode_t code);
//                                          // LoadURL(url) was asked: the load fails
//   static void PlayInput(CefRefPtr<CefBrowser> browser, Input input, const std::string& title,
//                         const CefRect& changed, uint32_t bgra);
//                                          // input was sent: the page retitles itself
//                                          // and paints the changed part in that colour
//   static void PlayRenderChild(CefRefPtr<CefBrowser> browser);
//                                          // LoadURL was asked of a browser whose
//                                          // application has a render-process handler:
//                                          // the engine launches its render child
//   static void PlayServedPage(CefRefPtr<CefBrowser> browser, const std::string& url,
//                              const std::string& title);
//                                          // LoadURL(url) was asked: the engine meets
//                                          // GetResourceHandler and shows its answer
//   static void PlayZoom(CefRefPtr<CefBrowser> browser, double level, const std::string& title);
//   static void PlayResize(CefRefPtr<CefBrowser> browser, const std::string& title);
//                                          // SetZoomLevel / WasResized was asked: the
//                                          // page lays out anew, retitles itself, paints
// The Play* hooks do nothing for a real engine; for the scripted one the
// test plays the engine there, after checking the application asked for
// what a real engine would need (and failing loudly otherwise).
// Everything else goes through the API alone.
#ifndef CEF_TESTING_ENGINE_CONTRACT_H_
#define CEF_TESTING_ENGINE_CONTRACT_H_

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cef/include/cef_app.h"
#include "cef/include/cef_browser.h"
#include "cef/include/cef_client.h"
#include "cef/include/cef_display_handler.h"
#include "cef/include/cef_load_handler.h"
#include "cef/include/cef_request_handler.h"
#include "cef/include/wrapper/cef_stream_resource_handler.h"
#include "cef/include/cef_task.h"
#include "cef/testing/click.h"

namespace cef_contract {

using cef_testing::ClickAt;

// What input a test sent, for the driver that plays the engine.
enum class Input { kClick, kKey };

// Runs CefDoMessageLoopWork until done() holds or a generous deadline
// passes; returns done().
inline bool Pump(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    CefDoMessageLoopWork();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Outlives its client: what became of it.
struct ClientFate {
  std::atomic<bool> destroyed{false};
  std::atomic<bool> destroyed_on_ui{false};
};

// Records the callbacks it gets, in order, and whether each ran on the UI
// thread.
class ContractClient : public CefClient,
                       public CefDisplayHandler,
                       public CefLifeSpanHandler,
                       public CefLoadHandler,
                       public CefRenderHandler,
                       public CefRequestHandler {
 public:
  ContractClient(CefRect view, std::shared_ptr<ClientFate> fate)
      : view_(view), fate_(std::move(fate)) {}
  ~ContractClient() override {
    fate_->destroyed_on_ui = CefCurrentlyOn(TID_UI);
    fate_->destroyed = true;
  }

  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // Serves html for url from now on (any thread).
  void Serve(const std::string& url, const std::string& html) {
    std::lock_guard<std::mutex> hold(serve_lock_);
    serve_url_ = url;
    serve_html_ = html;
  }
  // Each request met, as "<url> on ui" / "<url> off ui" (any thread).
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> hold(serve_lock_);
    return requests_;
  }
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                                                   CefRefPtr<CefRequest> request) override {
    const std::string url = request->GetURL().ToString();
    std::lock_guard<std::mutex> hold(serve_lock_);
    requests_.push_back(url + (CefCurrentlyOn(TID_UI) ? " on ui" : " off ui"));
    if (url != serve_url_) return nullptr;
    return new CefStreamResourceHandler(
        "text/html", CefStreamReader::CreateForData(serve_html_.data(), serve_html_.size()));
  }

  // What GetViewRect answers from now on (UI thread).
  void SetView(const CefRect& view) { view_ = view; }

  // Page events, each noted with what it said ("loading:1",
  // "address:main:<url>", "title:<title>", "error:main:<code>:<url>").
  void OnAddressChange(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame,
                       const CefString& url) override {
    Event(std::string("address:") + (frame && frame->IsMain() ? "main:" : "sub:") +
          url.ToString());
  }
  void OnTitleChange(CefRefPtr<CefBrowser>, const CefString& title) override {
    Event("title:" + title.ToString());
  }
  void OnLoadingStateChange(CefRefPtr<CefBrowser>, bool is_loading, bool, bool) override {
    Event(is_loading ? "loading:1" : "loading:0");
  }
  void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame> frame, ErrorCode code,
                   const CefString&, const CefString& url) override {
    Event(std::string("error:") + (frame && frame->IsMain() ? "main:" : "sub:") +
          std::to_string(code) + ":" + url.ToString());
  }

  // True when events holds wanted in this order (others may come between).
  bool SawInOrder(const std::vector<std::string>& wanted) const {
    size_t at = 0;
    for (const std::string& event : events) {
      if (at < wanted.size() && event == wanted[at]) ++at;
    }
    return at == wanted.size();
  }

  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    Note("GetViewRect");
    rect = view_;
    return true;
  }
  void OnAfterCreated(CefRefPtr<CefBrowser> b) override {
    Note("OnAfterCreated");
    browser = b;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    Note("OnBeforeClose");
    closed = true;
    browser = nullptr;
  }
  void OnPaint(CefRefPtr<CefBrowser>, PaintElementType type, const RectList& rects,
               const void* buffer, int width, int height) override {
    if (type != PET_VIEW) return;
    Note("OnPaint");
    ++paints;
    last_rects = rects;
    paint_history.push_back(rects);
    if (buffer && width > kProbeX && height > kProbeY) {
      std::memcpy(&probe, static_cast<const uint8_t*>(buffer) + (kProbeY * width + kProbeX) * 4, 4);
    }
    probe_history.push_back(probe);
    paint_width = width;
    paint_height = height;
    if (!buffer) ++off_ui;
  }

  // The callbacks, without repeats of GetViewRect and OnPaint.
  std::vector<std::string> Order() const {
    std::vector<std::string> out;
    for (const std::string& what : order) {
      if (!out.empty() && out.back() == what && (what == "OnPaint" || what == "GetViewRect")) {
        continue;
      }
      out.push_back(what);
    }
    return out;
  }

  CefRefPtr<CefBrowser> browser;
  bool closed = false;
  int paints = 0;
  int off_ui = 0;  // callbacks off the UI thread (or paints without pixels)
  RectList last_rects;
  std::vector<RectList> paint_history;  // the dirty rectangles of each view paint
  // The pixel (BGRA) at the probe point in the last view paint: inside the
  // input page's box.
  static constexpr int kProbeX = 120;
  static constexpr int kProbeY = 120;
  uint32_t probe = 0;
  std::vector<uint32_t> probe_history;  // probe after each view paint
  int paint_width = 0;
  int paint_height = 0;
  std::vector<std::string> order;
  std::vector<std::string> events;

 private:
  void Event(const std::string& what) {
    if (!CefCurrentlyOn(TID_UI)) ++off_ui;
    events.push_back(what);
  }
  void Note(const char* what) {
    if (!CefCurrentlyOn(TID_UI)) ++off_ui;
    order.push_back(what);
  }

  CefRect view_;  // UI thread
  std::shared_ptr<ClientFate> fate_;
  std::mutex serve_lock_;
  std::string serve_url_;
  std::string serve_html_;  // outlives the handlers' readers: set once per test
  std::vector<std::string> requests_;
  IMPLEMENT_REFCOUNTING(ContractClient);
};

// An application with render-side work: the engine launches render
// children for it and asks it on the way. Called on any thread.
class ContractApp : public CefApp, public CefBrowserProcessHandler, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override {
    std::lock_guard<std::mutex> hold(lock_);
    launches_.push_back(command_line->GetSwitchValue("type").ToString() +
                        (CefCurrentlyOn(TID_UI) ? " on ui" : " off ui"));
  }
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    std::lock_guard<std::mutex> hold(lock_);
    threads_created_.push_back(!CefCurrentlyOn(TID_UI) &&
                               std::this_thread::get_id() != ui_thread_);
    extra_info->SetString(extra_info->GetSize(), "from the application");
  }

  std::vector<std::string> launches() {
    std::lock_guard<std::mutex> hold(lock_);
    return launches_;
  }
  std::vector<bool> threads_created_off_ui() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_created_;
  }

 private:
  const std::thread::id ui_thread_ = std::this_thread::get_id();
  std::mutex lock_;
  std::vector<std::string> launches_;  // "<type> on ui" / "<type> off ui"
  std::vector<bool> threads_created_;  // each: off the UI thread
  IMPLEMENT_REFCOUNTING(ContractApp);
};

template <typename Driver>
class EngineContractTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Driver::Start()); }
  void TearDown() override {
    if (client_ && client_->browser) {
      client_->browser->GetHost()->CloseBrowser(true);
      Pump([&] { return client_->closed; });
    }
    client_ = nullptr;
    CefShutdown();
  }

  bool Create() {
    client_ = new ContractClient(View(), fate_);
    CefWindowInfo info;
    info.SetAsWindowless(0, true);
    return CefBrowserHost::CreateBrowser(info, client_.get(), "", CefBrowserSettings(), nullptr);
  }
  // A browser whose page has painted.
  void Open() {
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return client_->browser != nullptr; }));
    Driver::ShowPage(client_->browser, View());
    ASSERT_TRUE(Pump([&] { return client_->paints > 0; }));
  }

  // A browser with nothing loaded yet.
  void OpenBlank() {
    ASSERT_TRUE(Create());
    ASSERT_TRUE(Pump([&] { return client_->browser != nullptr; }));
  }

  static CefRect View() { return CefRect(0, 0, 320, 200); }
  std::shared_ptr<ClientFate> fate_ = std::make_shared<ClientFate>();
  CefRefPtr<ContractClient> client_;
};

TYPED_TEST_SUITE_P(EngineContractTest);

// The view is asked before the browser is announced; OnAfterCreated comes
// first, paints of the view's size in between, OnBeforeClose last; every
// callback on the UI thread; the client dies there once both sides let go.
TYPED_TEST_P(EngineContractTest, LifeOfABrowserInOrderOnTheUiThread) {
  ASSERT_NO_FATAL_FAILURE(this->Open());
  auto& client = this->client_;
  EXPECT_EQ(client->paint_width, 320);
  EXPECT_EQ(client->paint_height, 200);
  EXPECT_FALSE(client->last_rects.empty());
  client->browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(Pump([&] { return client->closed; }));
  EXPECT_EQ(client->Order(), (std::vector<std::string>{"GetViewRect", "OnAfterCreated", "OnPaint",
                                                       "OnBeforeClose"}));
  EXPECT_EQ(client->off_ui, 0);
  client = nullptr;
  ASSERT_TRUE(Pump([&] { return this->fate_->destroyed.load(); }));
  EXPECT_TRUE(this->fate_->destroyed_on_ui);
}

TYPED_TEST_P(EngineContractTest, CreateBrowserIsRefusedOffTheUiThreadAndWithoutRendering) {
  EXPECT_TRUE(CefCurrentlyOn(TID_UI));
  bool created = true;
  bool on_ui = true;
  std::thread other([&] {
    on_ui = CefCurrentlyOn(TID_UI);
    created = this->Create();
  });
  other.join();
  EXPECT_FALSE(on_ui);
  EXPECT_FALSE(created);
  CefWindowInfo windowed;  // not windowless
  CefRefPtr<ContractClient> client = new ContractClient(this->View(), this->fate_);
  EXPECT_FALSE(CefBrowserHost::CreateBrowser(windowed, client.get(), "", CefBrowserSettings(),
                                             nullptr));
  CefWindowInfo windowless;
  windowless.SetAsWindowless(0, true);
  EXPECT_FALSE(CefBrowserHost::CreateBrowser(windowless, nullptr, "", CefBrowserSettings(),
                                             nullptr));
  CefDoMessageLoopWork();
  EXPECT_TRUE(client->order.empty());
  this->client_ = nullptr;
}

// Invalidate gives the whole view again, from the last frame.
TYPED_TEST_P(EngineContractTest, InvalidateRepaintsTheWholeView) {
  ASSERT_NO_FATAL_FAILURE(this->Open());
  auto& client = this->client_;
  const int paints = client->paints;
  client->browser->GetHost()->Invalidate(PET_VIEW);
  ASSERT_TRUE(Pump([&] {
    return client->paints > paints && client->last_rects.size() == 1 &&
           client->last_rects[0] == CefRect(0, 0, 320, 200);
  }));
}

// Host calls made on another thread reach the browser (posted to the UI
// thread): here a close, whose OnBeforeClose still comes on the UI thread.
TYPED_TEST_P(EngineContractTest, HostCallsFromAnotherThreadArePostedToTheUiThread) {
  ASSERT_NO_FATAL_FAILURE(this->Open());
  auto& client = this->client_;
  CefRefPtr<CefBrowserHost> host = client->browser->GetHost();
  std::thread other([host] {
    CefMouseEvent at;
    at.x = 10;
    at.y = 10;
    host->SendMouseMoveEvent(at, false);
    host->SetZoomLevel(0);
    host->CloseBrowser(true);
  });
  other.join();
  host = nullptr;
  ASSERT_TRUE(Pump([&] { return client->closed; }));
  EXPECT_EQ(client->off_ui, 0);
}

// CefShutdown closes what is still open: OnBeforeClose, then the client
// goes.
TYPED_TEST_P(EngineContractTest, ShutdownClosesOpenBrowsers) {
  ASSERT_NO_FATAL_FAILURE(this->Open());
  CefRefPtr<ContractClient> client = this->client_;
  this->client_ = nullptr;
  CefShutdown();
  EXPECT_TRUE(client->closed);
  EXPECT_EQ(client->order.back(), "OnBeforeClose");
  client = nullptr;
  EXPECT_TRUE(this->fate_->destroyed);
  ASSERT_TRUE(TypeParam::Start());  // for TearDown's CefShutdown
}

// LoadURL: loading starts, the main frame's address and the page's title
// come, loading ends; all on the UI thread.
TYPED_TEST_P(EngineContractTest, LoadUrlReportsLoadingAddressAndTitle) {
  ASSERT_NO_FATAL_FAILURE(this->OpenBlank());
  auto& client = this->client_;
  const std::string url = TypeParam::PageUrl("contract_title.html");
  client->browser->GetMainFrame()->LoadURL(url);
  ASSERT_NO_FATAL_FAILURE(TypeParam::PlayNavigation(client->browser, url, "Contract title"));
  const std::vector<std::string> wanted{"loading:1", "address:main:" + url, "loading:0"};
  ASSERT_TRUE(Pump([&] {
    return client->SawInOrder(wanted) && client->SawInOrder({"loading:1", "title:Contract title"});
  })) << ::testing::PrintToString(client->events);
  EXPECT_EQ(client->off_ui, 0);
}

// An unreachable address: OnLoadError for the main frame with the network's
// code and the address, and loading still ends.
TYPED_TEST_P(EngineContractTest, UnreachableAddressReportsLoadErrorWithItsCode) {
  ASSERT_NO_FATAL_FAILURE(this->OpenBlank());
  auto& client = this->client_;
  const std::string url = "http://127.0.0.1:2/nothing";  // nothing listens on port 2
  client->browser->GetMainFrame()->LoadURL(url);
  ASSERT_NO_FATAL_FAILURE(TypeParam::PlayLoadError(client->browser, url, ERR_CONNECTION_REFUSED));
  const std::vector<std::string> wanted{
      "loading:1", "error:main:" + std::to_string(ERR_CONNECTION_REFUSED) + ":" + url,
      "loading:0"};
  ASSERT_TRUE(Pump([&] { return client->SawInOrder(wanted); }))
      << ::testing::PrintToString(client->events);
  EXPECT_EQ(client->off_ui, 0);
}

// The input page (tests/e2e/pages/contract_input.html), loaded.
template <typename Driver>
void LoadInputPage(ContractClient* client) {
  const std::string url = Driver::PageUrl("contract_input.html");
  client->browser->GetMainFrame()->LoadURL(url);
  ASSERT_NO_FATAL_FAILURE(Driver::PlayNavigation(client->browser, url, "Contract input"));
  ASSERT_TRUE(Pump([&] {
    return client->SawInOrder({"address:main:" + url, "loading:0"}) &&
           client->SawInOrder({"title:Contract input"}) && client->paints > 0;
  })) << ::testing::PrintToString(client->events);
}

// Where the input page's click (red) and key (blue) paint.
inline CefRect InputBox() { return CefRect(100, 100, 40, 40); }
inline constexpr uint32_t kRed = 0xFFFF0000u;   // BGRA in memory, read as one word
inline constexpr uint32_t kBlue = 0xFF0000FFu;

inline bool Covers(const CefRect& outer, const CefRect& inner) {
  return outer.x <= inner.x && outer.y <= inner.y &&
         outer.x + outer.width >= inner.x + inner.width &&
         outer.y + outer.height >= inner.y + inner.height;
}

// A click and a key reach the page, which says so through its title.
TYPED_TEST_P(EngineContractTest, ClickAndKeyReachThePage) {
  ASSERT_NO_FATAL_FAILURE(this->OpenBlank());
  auto& client = this->client_;
  ASSERT_NO_FATAL_FAILURE(LoadInputPage<TypeParam>(client.get()));
  CefRefPtr<CefBrowserHost> host = client->browser->GetHost();
  ClickAt(host, 20, 20);
  ASSERT_NO_FATAL_FAILURE(
      TypeParam::PlayInput(client->browser, Input::kClick, "clicked", InputBox(), kRed));
  ASSERT_TRUE(Pump([&] { return client->SawInOrder({"title:clicked"}); }))
      << ::testing::PrintToString(client->events);
  CefKeyEvent down;
  down.type = KEYEVENT_RAWKEYDOWN;
  down.windows_key_code = 'B';
  host->SendKeyEvent(down);
  CefKeyEvent up;
  up.type = KEYEVENT_KEYUP;
  up.windows_key_code = 'B';
  host->SendKeyEvent(up);
  ASSERT_NO_FATAL_FAILURE(TypeParam::PlayInput(client->browser, Input::kKey, "key:66", InputBox(), kBlue));
  ASSERT_TRUE(Pump([&] { return client->SawInOrder({"title:clicked", "title:key:66"}); }))
      << ::testing::PrintToString(client->events);
  EXPECT_EQ(client->off_ui, 0);
}

// A change of part of the page paints with dirty rectangles that cover the
// change and are not the whole view.
TYPED_TEST_P(EngineContractTest, PageChangePaintsItsDirtyRectangleOnly) {
  ASSERT_NO_FATAL_FAILURE(this->OpenBlank());
  auto& client = this->client_;
  ASSERT_NO_FATAL_FAILURE(LoadInputPage<TypeParam>(client.get()));
  CefRefPtr<CefBrowserHost> host = client->browser->GetHost();
  // First a change that is seen painted: after it, no paint of the load
  // can be pending, and the next change is all the next frame differs by.
  CefMouseEvent at;
  at.x = 20;
  at.y = 20;
  host->SendMouseClickEvent(at, MBT_LEFT, false, 1);
  host->SendMouseClickEvent(at, MBT_LEFT, true, 1);
  ASSERT_NO_FATAL_FAILURE(
      TypeParam::PlayInput(client->browser, Input::kClick, "clicked", InputBox(), kRed));
  ASSERT_TRUE(Pump([&] { return client->probe == kRed; })) << std::hex << client->probe;
  const size_t before = client->paint_history.size();
  CefKeyEvent down;
  down.type = KEYEVENT_RAWKEYDOWN;
  down.windows_key_code = 'B';
  host->SendKeyEvent(down);
  ASSERT_NO_FATAL_FAILURE(
      TypeParam::PlayInput(client->browser, Input::kKey, "key:66", InputBox(), kBlue));
  ASSERT_TRUE(Pump([&] { return client->probe == kBlue; })) << std::hex << client->probe;
  // The paint that showed the change: the first one with it.
  size_t shown = before;
  while (client->probe_history[shown] != kBlue) ++shown;
  const CefRenderHandler::RectList rects = client->paint_history[shown];
  bool covers = false;
  for (const CefRect& rect : rects) {
    covers = covers || Covers(rect, InputBox());
    EXPECT_FALSE(Covers(rect, this->View()))
        << "the whole view was repainted: " << rect.x << "," << rect.y << " " << rect.width
        << "x" << rect.height;
  }
  EXPECT_TRUE(covers) << "the dirty rectangles miss the change";
}

// An application with a render-process handler: navigating launches a
// render child, announced on the UI thread with its type, and the child's
// start information is asked for on another thread.
TYPED_TEST_P(EngineContractTest, RenderChildLaunchIsAnnouncedOnItsThreads) {
  CefShutdown();
  CefRefPtr<ContractApp> app = new ContractApp();
  ASSERT_TRUE(TypeParam::Start(app.get()));
  ASSERT_NO_FATAL_FAILURE(this->OpenBlank());
  auto& client = this->client_;
  const std::string url = TypeParam::PageUrl("contract_title.html");
  client->browser->GetMainFrame()->LoadURL(url);
  ASSERT_NO_FATAL_FAILURE(TypeParam::PlayRenderChild(client->browser));
  ASSERT_NO_FATAL_FAILURE(TypeParam::PlayNavigation(client->browser, url, "Contract title"));
  ASSERT_TRUE(Pump([&] {
    return !app->launches().empty() && !app->threads_created_off_ui().empty() &&
           client->SawInOrder({"title:Contract title"});
  })) << ::testing::PrintToString(app->launches());
  EXPECT_EQ(app->launches()[0], "renderer on ui");
  EXPECT_TRUE(app->threads_created_off_ui()[0]);
  EXPECT_EQ(client->off_ui, 0);
}

// A page the application serves: GetResourceHandler is asked off the UI
// thread, and what it answers is the page shown.
TYPED_TEST_P(EngineContractTest, ResourceHandlerAnswerIsThePageShown) {
  ASSERT_NO_FATAL_FAILURE(this->OpenBlank());
  auto& client = this->client_;
  const std::string url = "https://vemo/contract.html";
  client->Serve(url, "<!DOCTYPE html><html><head><title>Served</title></head><body></body></html>");
  client->browser->GetMainFrame()->LoadURL(url);
  ASSERT_NO_FATAL_FAILURE(TypeParam::PlayServedPage(client->browser, url, "Served"));
  ASSERT_TRUE(Pump([&] {
    return client->SawInOrder({"address:main:" + url, "loading:0"}) &&
           client->SawInOrder({"title:Served"});
  })) << ::testing::PrintToString(client->events);
  const std::vector<std::string> requests = client->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0], url + " off ui");
  EXPECT_EQ(client->off_ui, 0);
}

// The layout page (tests/e2e/pages/contract_layout.html), loaded: its title
// says the layout it sees.
template <typename Driver>
void LoadLayoutPage(ContractClient* client, const std::string& title) {
  const std::string url = Driver::PageUrl("contract_layout.html");
  client->browser->GetMainFrame()->LoadURL(url);
  ASSERT_NO_FATAL_FAILURE(Driver::PlayNavigation(client->browser, url, title));
  ASSERT_TRUE(Pump([&] {
    return client->SawInOrder({"address:main:" + url, "loading:0"}) &&
           client->SawInOrder({"title:" + title});
  })) << ::testing::PrintToString(client->events);
}

// Zoom 1.25 (level log 1.25 / log 1.2): the page lays out in a view 1.25
// times smaller at device pixel ratio 1.25, painted at the view's full size:
// its 100 pixel box paints 125 wide, over the probe point.
TYPED_TEST_P(EngineContractTest, ZoomChangesTheLayoutAndPixelRatio) {
  ASSERT_NO_FATAL_FAILURE(this->OpenBlank());
  auto& client = this->client_;
  ASSERT_NO_FATAL_FAILURE(LoadLayoutPage<TypeParam>(client.get(), "320x200 dpr 1"));
  const double level = std::log(1.25) / std::log(1.2);
  const int paints = client->paints;
  client->browser->GetHost()->SetZoomLevel(level);
  ASSERT_NO_FATAL_FAILURE(TypeParam::PlayZoom(client->browser, level, "256x160 dpr 1.25"));
  ASSERT_TRUE(Pump([&] {
    return client->SawInOrder({"title:256x160 dpr 1.25"}) && client->paints > paints &&
           client->probe == kBlue;
  })) << ::testing::PrintToString(client->events) << std::hex << client->probe;
  EXPECT_NEAR(client->browser->GetHost()->GetZoomLevel(), level, 1e-9);
  EXPECT_EQ(client->paint_width, 320);
  EXPECT_EQ(client->paint_height, 200);
}

// WasResized after the view changed: the view is asked again, the page lays
// out at the new size and paints at it.
TYPED_TEST_P(EngineContractTest, ResizeRereadsTheViewAndPaintsAtTheNewSize) {
  ASSERT_NO_FATAL_FAILURE(this->OpenBlank());
  auto& client = this->client_;
  ASSERT_NO_FATAL_FAILURE(LoadLayoutPage<TypeParam>(client.get(), "320x200 dpr 1"));
  client->SetView(CefRect(0, 0, 400, 300));
  client->browser->GetHost()->WasResized();
  ASSERT_NO_FATAL_FAILURE(TypeParam::PlayResize(client->browser, "400x300 dpr 1"));
  ASSERT_TRUE(Pump([&] {
    return client->SawInOrder({"title:400x300 dpr 1"}) && client->paint_width == 400 &&
           client->paint_height == 300;
  })) << ::testing::PrintToString(client->events) << " " << client->paint_width << "x"
      << client->paint_height;
  EXPECT_EQ(client->off_ui, 0);
}

REGISTER_TYPED_TEST_SUITE_P(EngineContractTest, LifeOfABrowserInOrderOnTheUiThread,
                            ZoomChangesTheLayoutAndPixelRatio,
                            ResizeRereadsTheViewAndPaintsAtTheNewSize,
                            ResourceHandlerAnswerIsThePageShown,
                            RenderChildLaunchIsAnnouncedOnItsThreads,
                            ClickAndKeyReachThePage, PageChangePaintsItsDirtyRectangleOnly,
                            LoadUrlReportsLoadingAddressAndTitle,
                            UnreachableAddressReportsLoadErrorWithItsCode,
                            CreateBrowserIsRefusedOffTheUiThreadAndWithoutRendering,
                            InvalidateRepaintsTheWholeView,
                            HostCallsFromAnotherThreadArePostedToTheUiThread,
                            ShutdownClosesOpenBrowsers);

}  // namespace cef_contract

#endif  // CEF_TESTING_ENGINE_CONTRACT_H_
