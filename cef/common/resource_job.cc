/*
 * Runs one CefResourceHandler through one request and turns its answer into a ServedResource for
 * the engine. Start calls ProcessRequest with a Callback that carries a wait number; the handler's
 * Continue or Cancel only posts OnContinue or OnCancel to the runner, and only the callback whose
 * number equals wait_ has any effect. ReadHeaders reads a frozen ResponseImpl into result_, then
 * ReadSome asks for one chunk per task until the body is complete. Finish, Fail and Abort all set
 * kFinished and drop the handler, the request and done, so nothing runs after them.
 */
#include "cef/common/resource_job.h"

#include <algorithm>
#include <atomic>

#include "cef/common/request_impl.h"

namespace cef_internal {
namespace {

// Strips spaces and tabs at both ends, so "  a b\t" gives "a b"; text that is all blanks gives an
// empty string.
std::string Trim(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string::npos) return std::string();
  size_t end = text.find_last_not_of(" \t");
  return text.substr(begin, end - begin + 1);
}

// Compares with the same ASCII-case-insensitive rule that header lookups use, so "HttpOnly"
// matches "httponly".
bool SameAscii(const std::string& a, const char* b) {
  return SameHeaderName(CefString(a), CefString(b));
}

// The cookie a Set-Cookie header value sets (name=value; Attr=...; Flag).
CefCookie ParseSetCookie(const std::string& header) {
  // The first ';'-separated part is the name and value; later parts set domain, path, secure or
  // httponly, and any other attribute is ignored. A part without '=' becomes a key with an empty
  // value, which is how bare flags like HttpOnly match. Example: " refused = 2 ; HttpOnly" gives
  // name "refused", value "2" and httponly 1. An empty header gives a cookie with an empty name
  // and value.
  CefCookie cookie;
  size_t start = 0;
  bool first = true;
  while (start <= header.size()) {
    size_t end = header.find(';', start);
    if (end == std::string::npos) end = header.size();
    std::string part = header.substr(start, end - start);
    size_t eq = part.find('=');
    std::string key = Trim(part.substr(0, eq));
    std::string value = eq == std::string::npos ? std::string() : Trim(part.substr(eq + 1));
    if (first) {
      CefString(&cookie.name) = key;
      CefString(&cookie.value) = value;
      first = false;
    } else if (SameAscii(key, "domain")) {
      CefString(&cookie.domain) = value;
    } else if (SameAscii(key, "path")) {
      CefString(&cookie.path) = value;
    } else if (SameAscii(key, "secure")) {
      cookie.secure = 1;
    } else if (SameAscii(key, "httponly")) {
      cookie.httponly = 1;
    }
    // Steps past the ';'. When end is the string's size, start becomes size + 1 and the loop
    // stops; a trailing ';' first yields one empty part, which sets nothing.
    start = end + 1;
  }
  return cookie;
}

}  // namespace

// Resumes its job's wait, once, by posting to the job's runner.
class ResourceJob::Callback : public CefCallback {
 public:
  // The job is held weakly, so a callback that the handler keeps does not keep the job alive.
  Callback(std::weak_ptr<ResourceJob> job, ResourceJob::Runner runner, uint64_t wait)
      : job_(std::move(job)), runner_(std::move(runner)), wait_(wait) {}

  void Continue() override { Post(true); }
  void Cancel() override { Post(false); }

 private:
  void Post(bool proceed) {
    // Only the first Continue or Cancel on a callback posts anything, whichever thread it comes
    // from. Every later call returns here.
    if (used_.exchange(true)) return;
    std::weak_ptr<ResourceJob> job = job_;
    uint64_t wait = wait_;
    // runner_'s result is not checked, so a resume is lost once the runner drops tasks. The task
    // does nothing if the job is gone, and OnContinue or OnCancel still checks that this wait is
    // the current one.
    runner_([job, wait, proceed] {
      if (auto self = job.lock()) proceed ? self->OnContinue(wait) : self->OnCancel(wait);
    });
  }

  const std::weak_ptr<ResourceJob> job_;
  const ResourceJob::Runner runner_;
  const uint64_t wait_;
  std::atomic<bool> used_{false};

  IMPLEMENT_REFCOUNTING(Callback);
};

// The constructor is private, and the job must be owned by a shared_ptr because weak_from_this and
// shared_from_this are used on it.
std::shared_ptr<ResourceJob> ResourceJob::Create(CefRefPtr<CefResourceHandler> handler,
                                                 CefRefPtr<CefRequest> request, Runner runner,
                                                 Done done) {
  return std::shared_ptr<ResourceJob>(
      new ResourceJob(handler, request, std::move(runner), std::move(done)));
}

ResourceJob::ResourceJob(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request,
                         Runner runner, Done done)
    : handler_(handler), request_(request), runner_(std::move(runner)), done_(std::move(done)) {}

CefRefPtr<CefCallback> ResourceJob::NewWait() {
  // The pre-increment gives each callback a new number equal to wait_. Every earlier callback
  // becomes stale, because its number no longer matches.
  return new Callback(weak_from_this(), runner_, ++wait_);
}

void ResourceJob::Start() {
  // Only a new job starts, so a second Start, or a Start after Abort, does nothing.
  if (state_ != State::kNew) return;
  state_ = State::kAwaitHeaders;
  CefRefPtr<CefCallback> callback = NewWait();
  // A Continue made inside ProcessRequest only posts a task, so ReadHeaders always runs later. A
  // false return is a decline and fails with ERR_FAILED, unless the job was ended during the call.
  if (!handler_->ProcessRequest(request_, callback)) {
    if (state_ == State::kAwaitHeaders) Fail(ERR_FAILED);
  }
}

void ResourceJob::OnContinue(uint64_t wait) {
  // Continues from stale callbacks are ignored.
  if (wait != wait_) return;
  // Continue leads to the headers while the job waits for them, or resumes reading while it waits
  // for data; in any other state it is ignored.
  if (state_ == State::kAwaitHeaders) {
    ReadHeaders();
  } else if (state_ == State::kAwaitData) {
    state_ = State::kReading;
    ReadSome();
  }
}

void ResourceJob::OnCancel(uint64_t wait) {
  if (wait != wait_) return;
  // Cancel fails the job with ERR_ABORTED only while the job is waiting on this callback.
  if (state_ == State::kAwaitHeaders || state_ == State::kAwaitData) Fail(ERR_ABORTED);
}

void ResourceJob::ReadHeaders() {
  CefRefPtr<ResponseImpl> response = new ResponseImpl();
  int64_t length = -1;
  CefString redirect;
  handler_->GetResponseHeaders(response.get(), length, redirect);
  // The response is frozen once the handler has filled it, so the values read below cannot change.
  // The state check after it catches a job that was ended during the handler's call.
  response->Freeze();
  if (state_ != State::kAwaitHeaders) return;

  if (response->GetError() != ERR_NONE) {
    Fail(response->GetError());
    return;
  }
  ServedResource& r = result_;
  // Status 0 means the handler set none, and it becomes 200.
  r.status = response->GetStatus() == 0 ? 200 : response->GetStatus();
  r.status_text = response->GetStatusText().ToString();
  r.mime_type = response->GetMimeType().ToString();
  r.charset = response->GetCharset().ToString();
  CefResponse::HeaderMap map;
  response->GetHeaderMap(map);
  for (const auto& [name, value] : map) {
    // When there is a MIME type, the handler's own Content-Type headers are dropped and one is
    // built below. For example, "text/html" with charset "utf-8" gives "text/html; charset=utf-8".
    // Without a MIME type, the handler's Content-Type passes through.
    if (!r.mime_type.empty() && SameHeaderName(name, "Content-Type")) continue;
    // Each Set-Cookie value is parsed and offered to CanSetCookie, and a refused cookie's header
    // is left out.
    if (SameHeaderName(name, "Set-Cookie") &&
        !handler_->CanSetCookie(ParseSetCookie(value.ToString()))) {
      continue;
    }
    r.headers.emplace_back(name.ToString(), value.ToString());
  }
  if (!r.mime_type.empty()) {
    std::string type = r.mime_type;
    if (!r.charset.empty()) type += "; charset=" + r.charset;
    r.headers.emplace_back("Content-Type", type);
  }
  if (state_ != State::kAwaitHeaders) return;  // CanSetCookie may not end it, but be sure

  // A redirect ends the job without reading a body. A status outside 300–399 becomes 302 with the
  // text cleared, so 200 becomes 302 while 307 stays. Every Location header, in any case, is
  // replaced by one holding the redirect URL.
  if (!redirect.empty()) {
    r.outcome = ServedResource::kRedirected;
    r.redirect_url = redirect.ToString();
    if (r.status < 300 || r.status > 399) {
      r.status = 302;
      r.status_text.clear();
    }
    std::erase_if(r.headers, [](const auto& h) { return SameAscii(h.first, "Location"); });
    r.headers.emplace_back("Location", r.redirect_url);
    Finish(std::move(result_));
    return;
  }
  r.outcome = ServedResource::kServed;
  // Any negative length becomes -1, meaning unknown.
  length_ = length < 0 ? -1 : length;
  // An announced length above kMaxBody, such as kMaxBody + 1, fails before ReadResponse is ever
  // called.
  if (length_ > static_cast<int64_t>(kMaxBody)) {
    Fail(ERR_FILE_TOO_BIG);
    return;
  }
  state_ = State::kReading;
  ReadSome();
}

void ResourceJob::PostReadSome() {
  // Each chunk is read in its own task, so other tasks run between chunks. The weak pointer makes
  // the task a no-op once the job is destroyed.
  std::weak_ptr<ResourceJob> job = weak_from_this();
  runner_([job] {
    if (auto self = job.lock()) self->ReadSome();
  });
}

void ResourceJob::ReadSome() {
  if (state_ != State::kReading) return;
  std::string& body = result_.body;
  int want = kChunk;
  // With a known length, the request is capped at what remains. For length 3 with "ab" already
  // read, want is 1, so a handler offering "cdef" delivers only "c"; the next call gets want 0 and
  // finishes.
  if (length_ >= 0) {
    want = static_cast<int>(std::min<int64_t>(kChunk, length_ - static_cast<int64_t>(body.size())));
  }
  // Once the announced length is reached, or is 0, the body is complete and ReadResponse is not
  // called again.
  if (want <= 0) {
    Finish(std::move(result_));
    return;
  }
  // The buffer always holds kChunk bytes, even when want is smaller.
  buffer_.resize(static_cast<size_t>(kChunk));
  int got = 0;
  // The wait is armed before the call: a Continue from inside ReadResponse
  // is then already the right one.
  CefRefPtr<CefCallback> callback = NewWait();
  state_ = State::kAwaitData;
  const bool more = handler_->ReadResponse(buffer_.data(), want, got, callback);
  // The handler's call may have ended the job, for example through Abort.
  if (state_ != State::kAwaitData) return;  // ended meanwhile
  // A byte count outside 0..want is treated as a handler failure.
  if (got < 0 || got > want) {
    Fail(ERR_FAILED);
    return;
  }
  if (got > 0) {
    // This check keeps the body at or below kMaxBody even when the length is unknown.
    if (body.size() + static_cast<size_t>(got) > kMaxBody) {
      Fail(ERR_FILE_TOO_BIG);
      return;
    }
    body.append(buffer_.data(), static_cast<size_t>(got));
  }
  // more == false ends the body, after any bytes from this call are kept. more with data posts the
  // next read. more with no data leaves the job in kAwaitData, waiting for the callback.
  if (!more) {
    Finish(std::move(result_));
  } else if (got > 0) {
    state_ = State::kReading;
    ++wait_;  // the callback of a call that gave data is not a wait
    PostReadSome();
  }
  // Otherwise: no data yet, the handler's Continue resumes.
}

void ResourceJob::Finish(ServedResource result) {
  // Keeps the job alive until this method returns.
  auto self = shared_from_this();  // done may drop the owner's reference
  state_ = State::kFinished;
  // The buffer is freed and the handler and request are released even if the job object lives on.
  // done is moved out and cleared, so it runs at most once.
  buffer_.clear();
  buffer_.shrink_to_fit();
  handler_ = nullptr;
  request_ = nullptr;
  Done done = std::move(done_);
  done_ = nullptr;
  if (done) done(std::move(result));
}

void ResourceJob::Fail(cef_errorcode_t error) {
  // A failed result carries only the outcome and the error, with status 0 and an empty body. Any
  // partial body in result_ is discarded.
  ServedResource result;
  result.outcome = ServedResource::kFailed;
  result.error = error;
  Finish(std::move(result));
}

void ResourceJob::Abort() {
  // A second Abort, or an Abort after done has run, does nothing, so the handler never gets a
  // second Cancel.
  if (state_ == State::kFinished) return;
  auto self = shared_from_this();
  // A local reference keeps the handler alive for its Cancel after handler_ is cleared. Cancel
  // goes only to a handler whose ProcessRequest was called. Because done_ is cleared, done never
  // runs.
  CefRefPtr<CefResourceHandler> handler = handler_;
  const bool started = state_ != State::kNew;
  state_ = State::kFinished;
  handler_ = nullptr;
  request_ = nullptr;
  done_ = nullptr;
  if (started && handler) handler->Cancel();
}

}  // namespace cef_internal
