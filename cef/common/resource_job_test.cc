// The stream resource handler, and resource jobs driving handlers through
// a request.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "cef/common/request_impl.h"
#include "cef/common/resource_job.h"
#include "cef/include/wrapper/cef_stream_resource_handler.h"

namespace cef_internal {
namespace {

using std::chrono::seconds;

// The job's thread: tasks posted from anywhere, run by the test thread.
class TaskQueue {
 public:
  // Queues any task from any thread and wakes RunUntil. It always returns true, so no task is ever
  // dropped.
  ResourceJob::Runner runner() {
    return [this](std::function<void()> task) {
      std::lock_guard<std::mutex> hold(lock_);
      tasks_.push_back(std::move(task));
      wake_.notify_all();
      return true;
    };
  }
  // Runs tasks until done() holds; false when it does not within 10 s.
  bool RunUntil(const std::function<bool()>& done) {
    // The 10 seconds cover the whole run, not each task.
    auto deadline = std::chrono::steady_clock::now() + seconds(10);
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> hold(lock_);
        // The predicate form returns false only when the deadline passes with the queue still
        // empty.
        if (!wake_.wait_until(hold, deadline, [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      // The task runs outside the lock, so it can post further tasks without deadlocking.
      task();
    }
    return true;
  }
  // Runs what is queued now and what that queues, until nothing is left.
  void RunIdle() {
    // RunIdle never waits, so a task that another thread has not yet posted is missed. The abort
    // test joins the helper thread first for this reason.
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (tasks_.empty()) return;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

// Builds a frozen GET request with identifier 1 and no headers, as an engine would hand it to a
// handler.
CefRefPtr<CefRequest> Request(const std::string& url) {
  CefRefPtr<RequestImpl> request = new RequestImpl();
  request->Init(url, "GET", "", {}, 1);
  request->Freeze();
  return request.get();
}

struct JobRun {
  bool done = false;
  ServedResource result;
};

// Starts a job for handler on queue; run records its answer.
std::shared_ptr<ResourceJob> StartJob(TaskQueue& queue, CefRefPtr<CefResourceHandler> handler,
                                      JobRun* run) {
  // done records that it ran and the answer; the tests check run.done to see whether done was ever
  // called.
  auto job = ResourceJob::Create(handler, Request("https://vemo/x"), queue.runner(),
                                 [run](ServedResource r) {
                                   run->done = true;
                                   run->result = std::move(r);
                                 });
  job->Start();
  return job;
}

// Returns the first header whose name matches exactly (case-sensitive), or "(none)" when there is
// none.
std::string Header(const ServedResource& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "(none)";
}

// A data-backed stream handler is ready at once: ProcessRequest calls Continue synchronously,
// exactly once. It then reports 200 "OK", the given MIME type, length -1 (overwriting the 123) and
// no headers.
TEST(StreamResourceHandlerTest, ServesTheStreamInSmallPieces) {
  std::string png = "\x89PNG\r\n\x1a\n-bytes";
  CefRefPtr<CefStreamResourceHandler> handler = new CefStreamResourceHandler(
      "image/png", CefStreamReader::CreateForData(png.data(), png.size()));
  int continued = 0;
  class Count : public CefCallback {
   public:
    explicit Count(int* n) : n_(n) {}
    void Continue() override { ++*n_; }
    void Cancel() override { ADD_FAILURE() << "cancelled"; }
    int* n_;
    IMPLEMENT_REFCOUNTING(Count);
  };
  CefRefPtr<CefCallback> callback = new Count(&continued);
  ASSERT_TRUE(handler->ProcessRequest(Request("https://vemo/x"), callback));
  EXPECT_EQ(continued, 1);  // ready at once

  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64_t length = 123;
  CefString redirect;
  handler->GetResponseHeaders(response, length, redirect);
  EXPECT_EQ(response->GetStatus(), 200);
  EXPECT_EQ(response->GetStatusText().ToString(), "OK");
  EXPECT_EQ(response->GetMimeType().ToString(), "image/png");
  EXPECT_EQ(length, -1);
  EXPECT_TRUE(redirect.empty());
  CefResponse::HeaderMap map;
  response->GetHeaderMap(map);
  EXPECT_TRUE(map.empty());

  std::string body;
  char piece[3];
  int read = 0;
  // Reads in pieces of at most 3 bytes until ReadResponse returns false with 0 bytes read. A data
  // stream never makes the handler wait, so the callback is not continued again while reading.
  while (handler->ReadResponse(piece, sizeof(piece), read, callback)) {
    ASSERT_GT(read, 0);
    ASSERT_LE(read, 3);
    body.append(piece, static_cast<size_t>(read));
  }
  EXPECT_EQ(read, 0);
  EXPECT_EQ(body, png);
  // At the end it stays at the end.
  EXPECT_FALSE(handler->ReadResponse(piece, sizeof(piece), read, callback));
  EXPECT_EQ(continued, 1);
}

// The full constructor's status, text and headers reach the response. A null stream gives length
// 0, and ReadResponse returns false and resets read from 7 to 0, even with a null callback.
TEST(StreamResourceHandlerTest, FullConstructorAndNullStream) {
  CefRefPtr<CefStreamResourceHandler> handler = new CefStreamResourceHandler(
      404, "Not Here", "text/plain", {{"Cache-Control", "no-store"}}, nullptr);
  CefRefPtr<CefResponse> response = CefResponse::Create();
  int64_t length = -1;
  CefString redirect;
  handler->GetResponseHeaders(response, length, redirect);
  EXPECT_EQ(response->GetStatus(), 404);
  EXPECT_EQ(response->GetStatusText().ToString(), "Not Here");
  EXPECT_EQ(response->GetHeaderByName("cache-control").ToString(), "no-store");
  EXPECT_EQ(length, 0);
  char c;
  int read = 7;
  EXPECT_FALSE(handler->ReadResponse(&c, 1, read, nullptr));
  EXPECT_EQ(read, 0);
}

TEST(ResourceJobTest, StreamHandlerGivesStatusHeadersAndBody) {
  // Three chunks plus five bytes, so the job must post several reads before the body is complete.
  std::string data(3 * ResourceJob::kChunk + 5, 'q');  // several chunks
  class Handler : public CefStreamResourceHandler {
   public:
    using CefStreamResourceHandler::CefStreamResourceHandler;
    // Records each cookie the job parsed, as name=value, then path and httponly, and refuses the
    // one named "refused".
    bool CanSetCookie(const CefCookie& cookie) override {
      seen.push_back(CefString(&cookie.name).ToString() + "=" +
                     CefString(&cookie.value).ToString() + " " +
                     CefString(&cookie.path).ToString() + (cookie.httponly ? " httponly" : ""));
      return CefString(&cookie.name).ToString() != "refused";
    }
    std::vector<std::string> seen;
  };
  // The handler's Content-Type text/plain gives way to one built from text/html. The refused
  // Set-Cookie is dropped, so three headers remain: X-Extra, the kept cookie and Content-Type.
  // With no charset set, Content-Type gets no charset suffix.
  CefRefPtr<Handler> handler = new Handler(
      201, "Made", "text/html",
      {{"Content-Type", "text/plain"}, {"X-Extra", "1"},
       {"Set-Cookie", "kept=1; Path=/p"}, {"Set-Cookie", " refused = 2 ; HttpOnly"}},
      CefStreamReader::CreateForData(data.data(), data.size()));
  TaskQueue queue;
  JobRun run;
  auto job = StartJob(queue, handler.get(), &run);
  ASSERT_TRUE(queue.RunUntil([&] { return run.done; }));
  EXPECT_TRUE(job->finished());
  const ServedResource& r = run.result;
  EXPECT_EQ(r.outcome, ServedResource::kServed);
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.status_text, "Made");
  EXPECT_EQ(r.mime_type, "text/html");
  EXPECT_EQ(Header(r, "Content-Type"), "text/html");  // the MIME type wins
  EXPECT_EQ(Header(r, "X-Extra"), "1");
  EXPECT_EQ(Header(r, "Set-Cookie"), "kept=1; Path=/p");
  EXPECT_EQ(r.headers.size(), 3u);
  EXPECT_EQ(r.body, data);
  // The padded " refused = 2 " is trimmed to name "refused" and value "2"; its empty path leaves
  // two spaces before httponly.
  EXPECT_EQ(handler->seen, (std::vector<std::string>{"kept=1 /p", "refused=2  httponly"}));
}

// A handler whose every step is scripted.
class ScriptedHandler : public CefResourceHandler {
 public:
  // kContinueNow continues inside ProcessRequest, kContinueLater and kCancelLater call back from a
  // helper thread, and kDecline returns false.
  enum Headers { kContinueNow, kContinueLater, kCancelLater, kDecline };
  Headers headers = kContinueNow;
  int status = 0;
  std::string mime = "text/plain";
  int64_t length = -1;
  std::string redirect;
  cef_errorcode_t error = ERR_NONE;
  std::vector<std::string> chunks;  // "" = no data yet: Continue from another thread
  bool cancel_on_wait = false;      // Cancel instead of Continue on a wait

  bool ProcessRequest(CefRefPtr<CefRequest> request, CefRefPtr<CefCallback> callback) override {
    url = request->GetURL().ToString();
    if (headers == kDecline) return false;
    if (headers == kContinueNow) {
      callback->Continue();
      callback->Continue();  // a second call changes nothing
    } else {
      Later(callback, headers == kCancelLater);
    }
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                          CefString& redirectUrl) override {
    ++header_calls;
    // Status stays 0 unless a case sets it, so the job must supply 200. The MIME type is always
    // text/plain, so every answer that does not fail has that Content-Type.
    response->SetStatus(status);
    response->SetMimeType(mime);
    response->SetError(error);
    response_length = length;
    redirectUrl = redirect;
  }
  bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                    CefRefPtr<CefCallback> callback) override {
    ++read_calls;
    bytes_read = 0;
    // Past the last chunk it reports the end of the body, with 0 bytes read.
    if (next == chunks.size()) return false;
    const std::string& chunk = chunks[next++];
    // An empty chunk means no data yet: it returns true with 0 bytes and has the helper thread
    // fire the callback, so the job waits in kAwaitData.
    if (chunk.empty()) {
      Later(callback, cancel_on_wait);
      return true;
    }
    // Copies at most bytes_to_read bytes and drops the rest of the chunk; the "length cuts the
    // body" case relies on this.
    bytes_read = std::min(bytes_to_read, static_cast<int>(chunk.size()));
    memcpy(data_out, chunk.data(), static_cast<size_t>(bytes_read));
    return true;
  }
  void Cancel() override { ++cancels; }

  // Calls back from another thread, as a handler waiting for a host would.
  void Later(CefRefPtr<CefCallback> callback, bool cancel) {
    // The previous helper is joined before a new one starts, so at most one thread exists; the
    // destructor joins the last one.
    if (helper.joinable()) helper.join();
    helper = std::thread([callback, cancel] { cancel ? callback->Cancel() : callback->Continue(); });
  }
  ~ScriptedHandler() override {
    if (helper.joinable()) helper.join();
  }

  std::string url;
  size_t next = 0;
  int header_calls = 0;
  int read_calls = 0;
  int cancels = 0;
  std::thread helper;
  IMPLEMENT_REFCOUNTING(ScriptedHandler);
};

TEST(ResourceJobTest, OutcomesOfScriptedHandlers) {
  struct Case {
    const char* name;
    std::function<void(ScriptedHandler&)> script;
    ServedResource::Outcome outcome;
    cef_errorcode_t error;
    int status;
    std::string body;
  } cases[] = {
      {"served at once", [](ScriptedHandler& h) { h.chunks = {"ab", "cd"}; },
       ServedResource::kServed, ERR_NONE, 200, "abcd"},
      {"headers and data later",
       [](ScriptedHandler& h) {
         // Headers arrive through a later Continue, and the two empty chunks make the job wait for
         // a callback twice while reading.
         h.headers = ScriptedHandler::kContinueLater;
         h.chunks = {"", "ab", "", "cd"};
       },
       ServedResource::kServed, ERR_NONE, 200, "abcd"},
      {"length cuts the body", [](ScriptedHandler& h) { h.length = 3, h.chunks = {"ab", "cdef"}; },
       ServedResource::kServed, ERR_NONE, 200, "abc"},
      {"no body", [](ScriptedHandler& h) { h.status = 204; }, ServedResource::kServed, ERR_NONE,
       204, ""},
      {"declined", [](ScriptedHandler& h) { h.headers = ScriptedHandler::kDecline; },
       ServedResource::kFailed, ERR_FAILED, 0, ""},
      {"cancelled before headers", [](ScriptedHandler& h) { h.headers = ScriptedHandler::kCancelLater; },
       ServedResource::kFailed, ERR_ABORTED, 0, ""},
      {"cancelled while reading",
       [](ScriptedHandler& h) { h.chunks = {"ab", ""}, h.cancel_on_wait = true; },
       ServedResource::kFailed, ERR_ABORTED, 0, ""},
      {"response error", [](ScriptedHandler& h) { h.error = ERR_FILE_NOT_FOUND; },
       ServedResource::kFailed, ERR_FILE_NOT_FOUND, 0, ""},
      {"too long", [](ScriptedHandler& h) { h.length = ResourceJob::kMaxBody + 1; },
       ServedResource::kFailed, ERR_FILE_TOO_BIG, 0, ""},
      {"redirect", [](ScriptedHandler& h) { h.redirect = "https://vemo/y", h.chunks = {"x"}; },
       ServedResource::kRedirected, ERR_NONE, 302, ""},
      {"redirect keeps a 3xx", [](ScriptedHandler& h) { h.redirect = "/y", h.status = 307; },
       ServedResource::kRedirected, ERR_NONE, 307, ""},
  };
  // "cancelled while reading" expects an empty body although "ab" was read, because a failure
  // builds a fresh result. "redirect" has a chunk ready but must never be read.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<ScriptedHandler> handler = new ScriptedHandler();
    c.script(*handler);
    TaskQueue queue;
    JobRun run;
    auto job = StartJob(queue, handler.get(), &run);
    ASSERT_TRUE(queue.RunUntil([&] { return run.done; }));
    // Tasks still queued after done ran, or posted by a late callback, find the job finished or
    // their wait stale, and change nothing.
    queue.RunIdle();  // stale callbacks change nothing
    EXPECT_EQ(handler->url, "https://vemo/x");
    EXPECT_EQ(run.result.outcome, c.outcome);
    EXPECT_EQ(run.result.error, c.error);
    EXPECT_EQ(run.result.body, c.body);
    // A job that ends on its own never calls the handler's Cancel.
    EXPECT_EQ(handler->cancels, 0);
    // Status is checked only for answers that did not fail, because Fail leaves it at 0.
    if (c.outcome != ServedResource::kFailed) {
      EXPECT_EQ(run.result.status, c.status);
      EXPECT_EQ(Header(run.result, "Content-Type"), "text/plain");
    }
    if (c.outcome == ServedResource::kRedirected) {
      EXPECT_EQ(Header(run.result, "Location"), handler->redirect);
      EXPECT_EQ(handler->read_calls, 0);
    }
  }
}

TEST(ResourceJobTest, AbortCancelsTheHandlerAndSilencesTheJob) {
  // Without reading, RunUntil returns at once because read_calls is already 0, so the abort comes
  // while the handler's later Continue is pending. While reading, the job runs until its second
  // ReadResponse, the empty chunk, so it waits in kAwaitData.
  for (bool while_reading : {false, true}) {
    CefRefPtr<ScriptedHandler> handler = new ScriptedHandler();
    if (while_reading) {
      handler->chunks = {"ab", ""};
    } else {
      handler->headers = ScriptedHandler::kContinueLater;
    }
    TaskQueue queue;
    JobRun run;
    auto job = StartJob(queue, handler.get(), &run);
    queue.RunUntil([&] { return handler->read_calls == (while_reading ? 2 : 0); });
    job->Abort();
    EXPECT_TRUE(job->finished());
    EXPECT_EQ(handler->cancels, 1);
    // Joining the helper makes sure its Continue has been posted. RunIdle then runs that Continue
    // against the aborted job, which must stay silent.
    if (handler->helper.joinable()) handler->helper.join();  // its Continue is posted
    queue.RunIdle();
    EXPECT_FALSE(run.done);
    EXPECT_EQ(handler->header_calls, while_reading ? 1 : 0);
    // A second Abort on a finished job must not reach the handler again.
    job->Abort();
    EXPECT_EQ(handler->cancels, 1);
  }
}

TEST(ResourceJobTest, CallbackOutlivingItsJobIsHarmless) {
  CefRefPtr<CefCallback> kept;
  class Keeper : public ScriptedHandler {
   public:
    explicit Keeper(CefRefPtr<CefCallback>* out) : out_(out) {}
    // Keeps the callback and never calls it, so no task is queued for the job.
    bool ProcessRequest(CefRefPtr<CefRequest>, CefRefPtr<CefCallback> callback) override {
      *out_ = callback;
      return true;
    }
    CefRefPtr<CefCallback>* out_;
  };
  TaskQueue queue;
  JobRun run;
  {
    // The shared_ptr returned here is the job's only owner, so the job is destroyed when the block
    // ends.
    auto job = StartJob(queue, new Keeper(&kept), &run);
    job->Abort();
  }
  ASSERT_TRUE(kept);
  // The kept callback outlives its job: the task it posts finds the weak pointer expired and does
  // nothing.
  kept->Continue();
  queue.RunIdle();
  EXPECT_FALSE(run.done);
}

}  // namespace
}  // namespace cef_internal
