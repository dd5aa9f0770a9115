// Resource handlers with the real engine: requests of a page meet
// GetResourceHandler on the IO thread, and what a handler serves is what
// the page gets.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cef/engine/engine.h"
#include "cef/include/cef_app.h"
#include "cef/include/cef_resource_handler.h"
#include "cef/include/cef_stream.h"
#include "cef/include/cef_task.h"
#include "cef/include/wrapper/cef_stream_resource_handler.h"
#include "tests/e2e/engine_test_client.h"
#include "tests/e2e/serving_client.h"

namespace vemo_e2e {
namespace {

// Opens when the test says so; a reader waiting on it blocks the IO thread.
class Gate {
 public:
  void WaitOpen() {
    std::unique_lock<std::mutex> hold(lock_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  bool entered() {
    std::lock_guard<std::mutex> hold(lock_);
    return entered_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// A read handler that serves bytes once its gate is open.
class GatedReader : public CefReadHandler {
 public:
  GatedReader(std::shared_ptr<Gate> gate, std::string bytes)
      : gate_(std::move(gate)), bytes_(std::move(bytes)) {}
  size_t Read(void* ptr, size_t size, size_t n) override {
    if (size == 0) return 0;
    gate_->WaitOpen();
    size_t count = std::min(n, (bytes_.size() - offset_) / size);
    std::memcpy(ptr, bytes_.data() + offset_, count * size);
    offset_ += count * size;
    return count;
  }
  int Seek(int64_t, int) override { return -1; }
  int64_t Tell() override { return static_cast<int64_t>(offset_); }
  int Eof() override { return offset_ >= bytes_.size(); }
  bool MayBlock() override { return true; }

 private:
  std::shared_ptr<Gate> gate_;
  std::string bytes_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(GatedReader);
};

// A handler that answers with a given status, text, headers and body, and
// declines to start when told to.
class FixedHandler : public CefResourceHandler {
 public:
  FixedHandler(int status, std::string status_text, std::string mime,
               CefResponse::HeaderMap headers, std::string body, bool decline = false)
      : status_(status),
        status_text_(std::move(status_text)),
        mime_(std::move(mime)),
        headers_(std::move(headers)),
        body_(std::move(body)),
        decline_(decline) {}
  bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override {
    if (decline_) return false;
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& length,
                          CefString&) override {
    response->SetStatus(status_);
    response->SetStatusText(status_text_);
    response->SetMimeType(mime_);
    response->SetHeaderMap(headers_);
    length = static_cast<int64_t>(body_.size());
  }
  bool ReadResponse(void* out, int bytes_to_read, int& bytes_read, CefRefPtr<CefCallback>) override {
    bytes_read = static_cast<int>(std::min<size_t>(bytes_to_read, body_.size() - offset_));
    std::memcpy(out, body_.data() + offset_, bytes_read);
    offset_ += bytes_read;
    return bytes_read > 0;
  }
  void Cancel() override {}

 private:
  const int status_;
  const std::string status_text_;
  const std::string mime_;
  const CefResponse::HeaderMap headers_;
  const std::string body_;
  const bool decline_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(FixedHandler);
};

class ResourceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(InitializeEngine(nullptr)); }
  static void TearDownTestSuite() {
    pid_t pid = cef_engine::Engine::Get() ? cef_engine::Engine::Get()->engine_pid() : -1;
    CefShutdown();
    EXPECT_TRUE(GroupGone(pid));
  }
  void TearDown() override {
    CefRefPtr<TestClient> client = client_.get();
    client_ = nullptr;
    CloseAndForget(client);
  }

  // A browser showing the resources page, loaded.
  void Open() {
    client_ = new ServingClient();
    ASSERT_TRUE(client_->Create());
    ASSERT_TRUE(PumpUntil([&] { return client_->browser != nullptr; }));
    client_->browser->GetMainFrame()->LoadURL(PageUrl("resources.html"));
    ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("Resources"); }));
    ASSERT_TRUE(PumpUntil([&] { return client_->paints > 0; }));
  }
  void Run(const std::string& script) {
    client_->browser->GetMainFrame()->ExecuteJavaScript(script, "", 0);
  }

  CefRefPtr<ServingClient> client_;
};

TEST_F(ResourceTest, AnImageServedFromAStreamIsWhatThePagePaints) {
  const std::string image = "https://vemo/image/7.png";
  Open();
  client_->Serve(image, [] { return ServeBytes("image/png", kGreenPng, sizeof kGreenPng); });
  Run("showImage('" + image + "')");
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole("image loaded 8x8"); }));
  ASSERT_TRUE(PumpUntil([&] { return client_->PixelAt(50, 50) == kGreenBgra; }));
  EXPECT_EQ(client_->PixelAt(150, 50), 0u);  // transparent beside it

  // The page itself went past the handler too, which let it load as usual.
  EXPECT_TRUE(client_->Saw(PageUrl("resources.html")));
  for (const SeenRequest& r : client_->seen()) {
    SCOPED_TRACE(r.url);
    EXPECT_TRUE(r.on_io);
    EXPECT_FALSE(r.on_ui);
    EXPECT_TRUE(r.frame_is_main);
    EXPECT_EQ(r.frame_id, client_->browser->GetMainFrame()->GetIdentifier());
    EXPECT_EQ(r.browser_id, client_->browser->GetIdentifier());
    EXPECT_EQ(r.method, "GET");
  }
}

TEST_F(ResourceTest, StatusHeadersBodiesAndFailuresReachThePage) {
  const std::string big(300000, 'b');  // several reads of the handler
  struct Case {
    std::string url;
    ServingClient::Route route;
    std::string report;
  };
  // The page is of another origin: CORS headers let it see the answer.
  const CefResponse::HeaderMap headers = {{"X-Served-By", "test"},
                                          {"Access-Control-Allow-Origin", "*"},
                                          {"Access-Control-Expose-Headers", "X-Served-By"}};
  const std::vector<Case> cases = {
      {"https://vemo/text", [&] { return new FixedHandler(200, "OK", "text/plain", headers, "hello"); },
       "200 [OK] text/plain test 5 hello"},
      {"http://vemo/missing",
       [&] { return new FixedHandler(404, "Not Here", "text/html", headers, "gone"); },
       "404 [Not Here] text/html test 4 gone"},
      {"https://vemo/big",
       [&] { return new FixedHandler(200, "OK", "application/octet-stream", headers, big); },
       "200 [OK] application/octet-stream test 300000 bbbbbbbbbbbbbbbb"},
      {"https://vemo/empty", [&] { return new FixedHandler(200, "OK", "text/plain", headers, ""); },
       "200 [OK] text/plain test 0 "},
  };
  Open();
  for (const Case& c : cases) client_->Serve(c.url, c.route);
  client_->Serve("https://vemo/declined", [&] {
    return new FixedHandler(200, "OK", "text/plain", headers, "never", /*decline=*/true);
  });
  for (const Case& c : cases) Run("fetchText('" + c.url + "')");
  Run("fetchText('https://vemo/declined')");
  for (const Case& c : cases) {
    const std::string expected = "fetched " + c.url + ": " + c.report;
    EXPECT_TRUE(PumpUntil([&] { return client_->HasConsolePrefix("fetched " + c.url + ":"); }))
        << c.url;
    EXPECT_EQ(client_->ConsoleWithPrefix("fetched " + c.url + ":"), expected);
  }
  EXPECT_TRUE(PumpUntil([&] { return client_->HasConsole("fetch failed https://vemo/declined"); }));
}

TEST_F(ResourceTest, AReadHandlerThatBlocksStallsNeitherTheUiNorThePage) {
  const std::string image = "https://vemo/image/slow.png";
  auto gate = std::make_shared<Gate>();
  Open();
  client_->Serve(image, [gate] {
    std::string bytes(reinterpret_cast<const char*>(kGreenPng), sizeof kGreenPng);
    return new CefStreamResourceHandler(
        "image/png", CefStreamReader::CreateForHandler(new GatedReader(gate, bytes)));
  });
  Run("showImage('" + image + "')");
  ASSERT_TRUE(PumpUntil([&] { return gate->entered(); }));

  // The IO thread is blocked in Read; the UI thread and the page go on.
  Run("document.title = 'still responsive'");
  EXPECT_TRUE(PumpUntil([&] { return client_->HasTitle("still responsive"); }));
  EXPECT_FALSE(client_->HasConsolePrefix("image"));

  gate->Open();
  EXPECT_TRUE(PumpUntil([&] { return client_->HasConsole("image loaded 8x8"); }));
  EXPECT_TRUE(PumpUntil([&] { return client_->PixelAt(50, 50) == kGreenBgra; }));
}

// Shutdown while a handler blocks for good: CefShutdown still returns, and
// the engine's processes are gone.
// A client that notes the thread of its destruction.
class ReleaseWatchingClient : public ServingClient {
 public:
  struct Watch {
    std::atomic<bool> destroyed{false};
    std::atomic<bool> destroyed_on_ui{false};
  };
  explicit ReleaseWatchingClient(std::shared_ptr<Watch> watch) : watch_(std::move(watch)) {}
  ~ReleaseWatchingClient() override {
    watch_->destroyed_on_ui = CefCurrentlyOn(TID_UI);
    watch_->destroyed = true;
  }

 private:
  std::shared_ptr<Watch> watch_;
};

// The application's client is let go last on the UI thread, even when an
// IO thread still held it for a request while the browser closed and the
// application dropped its own reference.
TEST_F(ResourceTest, TheClientIsReleasedLastOnTheUiThread) {
  auto watch = std::make_shared<ReleaseWatchingClient::Watch>();
  auto gate = std::make_shared<Gate>();
  CefRefPtr<ReleaseWatchingClient> client = new ReleaseWatchingClient(watch);
  client->Serve("https://vemo/held", [gate]() -> CefRefPtr<CefResourceHandler> {
    gate->WaitOpen();
    return nullptr;
  });
  ASSERT_TRUE(client->Create());
  ASSERT_TRUE(PumpUntil([&] { return client->browser != nullptr; }));
  client->browser->GetMainFrame()->LoadURL(PageUrl("resources.html"));
  ASSERT_TRUE(PumpUntil([&] { return client->HasTitle("Resources"); }));
  client->browser->GetMainFrame()->ExecuteJavaScript("fetch('https://vemo/held')", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return gate->entered(); }));
  client->browser->GetHost()->CloseBrowser(true);
  ASSERT_TRUE(PumpUntil([&] { return client->closed; }));
  EXPECT_EQ(client->order_failures, 0);
  client = nullptr;
  EXPECT_FALSE(watch->destroyed);  // the IO thread holds it
  gate->Open();
  ASSERT_TRUE(PumpUntil([&] { return watch->destroyed.load(); }));
  EXPECT_TRUE(watch->destroyed_on_ui);
}

TEST(ResourceShutdownTest, AHandlerBlockedForGoodDoesNotHoldUpShutdown) {
  ASSERT_TRUE(InitializeEngine(nullptr));
  pid_t pid = cef_engine::Engine::Get()->engine_pid();
  auto gate = std::make_shared<Gate>();
  CefRefPtr<ServingClient> client = new ServingClient();
  const std::string image = "https://vemo/image/never.png";
  client->Serve(image, [gate] {
    return new CefStreamResourceHandler(
        "image/png", CefStreamReader::CreateForHandler(new GatedReader(gate, "x")));
  });
  ASSERT_TRUE(client->Create());
  ASSERT_TRUE(PumpUntil([&] { return client->browser != nullptr; }));
  client->browser->GetMainFrame()->LoadURL(PageUrl("resources.html"));
  ASSERT_TRUE(PumpUntil([&] { return client->HasTitle("Resources"); }));
  client->browser->GetMainFrame()->ExecuteJavaScript("showImage('" + image + "')", "", 0);
  ASSERT_TRUE(PumpUntil([&] { return gate->entered(); }));

  CefShutdown();
  EXPECT_TRUE(client->closed);
  EXPECT_EQ(client->order_failures, 0);
  EXPECT_TRUE(GroupGone(pid));
  // The handler returns at last, on a thread the layer has let go of; the
  // client outlives it through the references the thread still holds.
  gate->Open();
}

}  // namespace
}  // namespace vemo_e2e
