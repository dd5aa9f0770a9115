/*
 * Runs intercepted requests on one IO thread. OnRequestPaused hands each paused request to Core,
 * whose Loop runs queued tasks in order. HandleFor asks the page's request handler for a resource
 * handler and, if there is one, drives it through a ResourceJob. Answer then turns the result into
 * a fulfil or fail command. The pages map and task queue are shared under Core::lock, while jobs
 * and next_request belong to the IO thread. Start must come before work is run, and once Stop has
 * set stopping, Post refuses every later task.
 */
#include "cef/engine/resource_loader.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "cef/common/request_impl.h"
#include "cef/common/resource_job.h"
#include "cef/engine/browser_impl.h"
#include "cef/engine/engine.h"
#include "cef/common/io_thread.h"
#include "ipc/base/logging.h"

namespace cef_engine {
namespace {

using cef_internal::ResourceJob;
using cef_internal::ServedResource;

// Setting bit 0x20 folds upper-case letters onto lower case, so one range check covers both; the
// rest are the other HTTP token characters.
bool IsTokenChar(char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// The engine refuses a whole answer for one malformed header, and the
// request would then never be answered: such headers are left out.
bool ValidHeader(const std::string& name, const std::string& value) {
  // An empty name is not a token, so it is refused before the per-character loop, which would
  // accept it.
  if (name.empty()) return false;
  for (char c : name)
    if (!IsTokenChar(c)) return false;
  // The explicit length of 3 keeps the NUL in the set; without it the literal would stop at the
  // NUL and only CR and LF would be searched for.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Builds the handler's view of a paused request from the event's "request" object; the result
// comes back frozen.
CefRefPtr<CefRequest> MakeRequest(const Json& params, uint64_t identifier) {
  const Json& request = GetObject(params, "request");
  CefRequest::HeaderMap headers;
  std::string referrer;
  for (const auto& [name, value] : GetObject(request, "headers").items()) {
    // Header values that are not strings are skipped, not converted.
    if (!value.is_string()) continue;
    const std::string& text = value.get_ref<const std::string&>();
    headers.emplace(name, text);
    // With several headers matching Referer, the last one seen becomes the referrer.
    if (cef_internal::SameHeaderName(name, "Referer")) referrer = text;
  }
  CefRefPtr<cef_internal::RequestImpl> impl = new cef_internal::RequestImpl();
  // The fragment is reported apart from the URL, so both are joined back together; the method
  // falls back to GET when absent.
  impl->Init(GetString(request, "url") + GetString(request, "urlFragment"),
             GetString(request, "method", "GET"), referrer, headers, identifier);
  impl->Freeze();
  return impl.get();
}

}  // namespace

// Names the Fetch error reason for an error code; any code without its own case, ERR_FAILED
// included, becomes "Failed".
const char* FetchErrorReason(cef_errorcode_t error) {
  switch (error) {
    case ERR_ABORTED: return "Aborted";
    case ERR_TIMED_OUT: return "TimedOut";
    case ERR_ACCESS_DENIED: return "AccessDenied";
    case ERR_CONNECTION_CLOSED: return "ConnectionClosed";
    case ERR_CONNECTION_RESET: return "ConnectionReset";
    case ERR_CONNECTION_REFUSED: return "ConnectionRefused";
    case ERR_CONNECTION_ABORTED: return "ConnectionAborted";
    case ERR_CONNECTION_FAILED: return "ConnectionFailed";
    case ERR_NAME_NOT_RESOLVED: return "NameNotResolved";
    case ERR_INTERNET_DISCONNECTED: return "InternetDisconnected";
    case ERR_ADDRESS_UNREACHABLE: return "AddressUnreachable";
    case ERR_BLOCKED_BY_CLIENT: return "BlockedByClient";
    case ERR_BLOCKED_BY_RESPONSE: return "BlockedByResponse";
    default: return "Failed";
  }
}

std::string EncodeBase64(const std::string& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Room for every 3-byte group, the last partial group included, at 4 digits each: 4 bytes give
  // (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Whole 3-byte groups only; a remainder of 1 or 2 bytes falls to the padded tail below.
  for (; i + 2 < bytes.size(); i += 3) {
    // Casting each byte to uint8_t first keeps negative chars from sign-extending into the 24-bit
    // group.
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16 |
                 uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8 | static_cast<uint8_t>(bytes[i + 2]);
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    out += kDigits[(v >> 6) & 63];
    out += kDigits[v & 63];
  }
  if (i < bytes.size()) {
    // A partial group: for "f" (0x66), v = 0x66<<16, so v>>18 = 25 gives 'Z' and (v>>12)&63 = 32
    // gives 'g'. Padding then yields "Zg==".
    uint32_t v = uint32_t{static_cast<uint8_t>(bytes[i])} << 16;
    if (i + 1 < bytes.size()) v |= uint32_t{static_cast<uint8_t>(bytes[i + 1])} << 8;
    out += kDigits[v >> 18];
    out += kDigits[(v >> 12) & 63];
    // The third digit is real only when two bytes remain; otherwise it is padding as well.
    out += i + 1 < bytes.size() ? kDigits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The state the IO thread shares with the rest of the engine. The thread
// holds a reference of its own, so that a thread left behind by Stop still
// has everything it touches.
struct ResourceLoader::Core : std::enable_shared_from_this<Core> {
  struct Page {
    CefRefPtr<BrowserImpl> browser;
    CefRefPtr<CefClient> client;
  };
  using JobKey = std::pair<std::string, std::string>;  // session, request id

  Core(std::shared_ptr<CommandSender> s, std::shared_ptr<UiPoster> u)
      : sender(std::move(s)), ui(std::move(u)) {}

  // Lets go of pages on the UI thread, where the application's objects
  // expect their last release (a window's destructor); here only when the
  // engine has gone.
  void ReleaseOnUi(std::vector<Page> pages) {
    if (pages.empty()) return;
    // The vector goes into a shared_ptr so the posted lambda stays copyable. If Post fails,
    // destroying the lambda releases the pages on this thread.
    auto held = std::make_shared<std::vector<Page>>(std::move(pages));
    ui->Post([held] { held->clear(); });
  }

  // Any thread; false once the thread is stopping.
  bool Post(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(lock);
    if (stopping) return false;
    tasks.push_back(std::move(task));
    wake.notify_one();
    return true;
  }

  ResourceJob::Runner Runner() {
    // A weak reference, so a job that outlives Core gets false from the runner instead of touching
    // freed state.
    std::weak_ptr<Core> weak = weak_from_this();
    return [weak](std::function<void()> task) {
      auto core = weak.lock();
      return core && core->Post(std::move(task));
    };
  }

  void Loop() {
    cef_internal::MarkIoThread();
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> hold(lock);
        // Stopping wins over queued work: tasks still queued at that point are destroyed, not run.
        wake.wait(hold, [this] { return stopping || !tasks.empty(); });
        if (stopping) break;
        task = std::move(tasks.front());
        tasks.pop_front();
      }
      task();
    }
    // Abandoned here, on the thread the handlers expect.
    std::deque<std::function<void()>> dropped;
    std::vector<Page> gone;
    {
      std::lock_guard<std::mutex> hold(lock);
      // The queue and pages are moved out under the lock, but destroyed and aborted outside it.
      dropped.swap(tasks);
      for (auto& [session, page] : pages) gone.push_back(std::move(page));
      pages.clear();
    }
    // The jobs map is swapped out before aborting, so no Abort runs against a map still being
    // iterated.
    std::map<JobKey, std::shared_ptr<ResourceJob>> open;
    open.swap(jobs);
    for (auto& [key, job] : open) job->Abort();
    open.clear();
    dropped.clear();
    ReleaseOnUi(std::move(gone));
    {
      std::lock_guard<std::mutex> hold(lock);
      running = false;
    }
    ended.notify_all();
  }

  void Continue(const std::string& session_id, const std::string& request_id) {
    sender->Send("Fetch.continueRequest", {{"requestId", request_id}}, session_id);
  }

  void Fail(const std::string& session_id, const std::string& request_id, cef_errorcode_t error) {
    sender->Send("Fetch.failRequest",
                 {{"requestId", request_id}, {"errorReason", FetchErrorReason(error)}}, session_id);
  }

  // IO thread: one paused request. The page's browser and client are held
  // while the request meets the handler; the UI thread lets go of them.
  void Handle(const std::string& session_id, const Json& params) {
    // A local Page holds the browser and client for the whole call; afterwards they go to the UI
    // thread for release.
    Page page;
    HandleFor(page, session_id, params);
    ReleaseOnUi({std::move(page)});
  }

  void HandleFor(Page& page, const std::string& session_id, const Json& params) {
    const std::string request_id = GetString(params, "requestId");
    {
      std::lock_guard<std::mutex> hold(lock);
      auto it = pages.find(session_id);
      if (it != pages.end()) page = it->second;
    }
    // A session with no registered page is released at once with continueRequest.
    if (!page.browser) {
      Continue(session_id, request_id);
      return;
    }
    CefRefPtr<CefRequestHandler> request_handler = page.client->GetRequestHandler();
    CefRefPtr<CefFrame> frame = page.browser->FrameForRequest(GetString(params, "frameId"));
    if (!request_handler || !frame) {
      Continue(session_id, request_id);
      return;
    }
    // next_request starts at 1 and is touched only on the IO thread, so each request gets its own
    // identifier.
    CefRefPtr<CefRequest> request = MakeRequest(params, next_request++);
    CefRefPtr<CefResourceHandler> handler =
        request_handler->GetResourceHandler(page.browser.get(), frame, request);
    if (!handler) {
      Continue(session_id, request_id);
      return;
    }
    JobKey key{session_id, request_id};
    // The completion callback answers the engine, then drops the job from the map under the same
    // session and request key.
    auto job = ResourceJob::Create(handler, request, Runner(), [this, key](ServedResource r) {
      Answer(key.first, key.second, std::move(r));
      jobs.erase(key);
    });
    jobs[key] = job;
    job->Start();
  }

  // IO thread: the handler's answer goes to the engine.
  void Answer(const std::string& session_id, const std::string& request_id, ServedResource r) {
    if (r.outcome == ServedResource::kFailed) {
      Fail(session_id, request_id, r.error);
      return;
    }
    // Only statuses from 100 to 599 are passed on; for example, 0 or 600 is logged and failed as
    // ERR_FAILED.
    if (r.status < 100 || r.status > 599) {
      LOG(WARNING) << "resource handler answered with HTTP status " << r.status << "; failed";
      Fail(session_id, request_id, ERR_FAILED);
      return;
    }
    Json headers = Json::array();
    for (const auto& [name, value] : r.headers) {
      if (ValidHeader(name, value)) {
        headers.push_back({{"name", name}, {"value", value}});
      } else {
        LOG(WARNING) << "resource handler header \"" << name << "\" is malformed; left out";
      }
    }
    Json fulfil = {{"requestId", request_id}, {"responseCode", r.status},
                   {"responseHeaders", std::move(headers)}};
    // The body travels base64-encoded and is left out when empty.
    if (!r.body.empty()) fulfil["body"] = EncodeBase64(r.body);
    // The status text is checked as a header value with a placeholder name; text containing CR, LF
    // or NUL is left out.
    if (!r.status_text.empty() && ValidHeader("x", r.status_text)) {
      fulfil["responsePhrase"] = r.status_text;
    }
    // Should the engine still refuse the answer, the request must not stay
    // paused for ever.
    std::shared_ptr<CommandSender> s = sender;
    sender->Send("Fetch.fulfillRequest", std::move(fulfil), session_id,
                 [s, session_id, request_id](const Json&, const std::string& error) {
                   if (error.empty()) return;
                   LOG(WARNING) << "the engine refused a resource handler's answer: " << error;
                   s->Send("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "Failed"}},
                           session_id);
                 });
  }

  // IO thread: the session has gone.
  void AbortSession(const std::string& session_id) {
    // Only jobs of the given session are removed; the rest are stepped past.
    for (auto it = jobs.begin(); it != jobs.end();) {
      if (it->first.first != session_id) {
        ++it;
        continue;
      }
      // A local reference keeps the job alive through Abort after its entry has been erased.
      std::shared_ptr<ResourceJob> job = it->second;
      it = jobs.erase(it);
      job->Abort();
    }
  }

  const std::shared_ptr<CommandSender> sender;
  const std::shared_ptr<UiPoster> ui;

  std::mutex lock;
  std::condition_variable wake;   // tasks, or stopping
  std::condition_variable ended;  // running became false
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  bool running = false;
  std::map<std::string, Page> pages;  // by session

  // IO thread only.
  std::map<JobKey, std::shared_ptr<ResourceJob>> jobs;
  uint64_t next_request = 1;
};

ResourceLoader::ResourceLoader(std::shared_ptr<CommandSender> sender,
                               std::shared_ptr<UiPoster> ui)
    : core_(std::make_shared<Core>(std::move(sender), std::move(ui))) {}

// With a zero wait, the thread is joined only if it has already finished; otherwise it is
// detached.
ResourceLoader::~ResourceLoader() { Stop(std::chrono::milliseconds(0)); }

void ResourceLoader::Start() {
  // A second Start while a thread exists does nothing, and once stopping is set no thread is
  // started at all.
  if (thread_.joinable()) return;
  std::shared_ptr<Core> core = core_;
  {
    std::lock_guard<std::mutex> hold(core->lock);
    if (core->stopping) return;
    // running is set before the thread exists, so a Stop that follows at once still waits for it.
    core->running = true;
  }
  thread_ = std::thread([core] { core->Loop(); });
}

bool ResourceLoader::Stop(std::chrono::milliseconds wait) {
  {
    std::lock_guard<std::mutex> hold(core_->lock);
    core_->stopping = true;
  }
  core_->wake.notify_all();
  // Without a thread, stopping alone is enough; a later Start is refused.
  if (!thread_.joinable()) return true;
  bool ended = false;
  {
    std::unique_lock<std::mutex> hold(core_->lock);
    // Waits at most wait for Loop to clear running; wait_for checks the predicate first, so a
    // thread that has already finished returns true even with a zero wait.
    ended = core_->ended.wait_for(hold, wait, [this] { return !core_->running; });
  }
  if (ended) {
    thread_.join();
    return true;
  }
  LOG(WARNING) << "a resource handler has not returned within " << wait.count()
               << " ms; the IO thread is left to end by itself";
  thread_.detach();
  return false;
}

void ResourceLoader::AddBrowser(const std::string& session_id, CefRefPtr<BrowserImpl> browser,
                                CefRefPtr<CefClient> client) {
  if (session_id.empty() || !browser || !client) return;
  std::lock_guard<std::mutex> hold(core_->lock);
  core_->pages[session_id] = {browser, client};
}

void ResourceLoader::RemoveBrowser(const std::string& session_id) {
  // The page's references drop when this local goes out of scope, after the lock is released, on
  // the caller's thread.
  Core::Page gone;  // released outside the lock
  {
    std::lock_guard<std::mutex> hold(core_->lock);
    auto it = core_->pages.find(session_id);
    if (it == core_->pages.end()) return;
    gone = std::move(it->second);
    core_->pages.erase(it);
  }
  Core* core = core_.get();
  // Jobs of the session are aborted on the IO thread, the only thread that touches jobs.
  core_->Post([core, session_id] { core->AbortSession(session_id); });
}

void ResourceLoader::OnRequestPaused(const std::string& session_id, Json params) {
  const std::string request_id = GetString(params, "requestId");
  // Events without a request id are ignored, since no answer could name them.
  if (request_id.empty()) return;
  bool known = false;
  {
    std::lock_guard<std::mutex> hold(core_->lock);
    known = core_->pages.count(session_id) != 0;
  }
  // The params go into a shared_ptr so the std::function task can be copied without copying the
  // JSON.
  auto shared = std::make_shared<Json>(std::move(params));
  Core* core = core_.get();
  // If the session is unknown or the thread is stopping, the request is continued from the calling
  // thread so it does not stay paused.
  if (!known ||
      !core_->Post([core, session_id, shared] { core->Handle(session_id, *shared); })) {
    core_->Continue(session_id, request_id);
  }
}

}  // namespace cef_engine
