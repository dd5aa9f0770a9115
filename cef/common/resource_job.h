// Drives one resource handler through one request, for both engines.
//
// Steps, each run by the job's runner (the engine's IO thread): the
// handler's ProcessRequest, GetResponseHeaders after its callback's
// Continue, then ReadResponse until the body is complete, one chunk per
// task so that other work (other jobs, an abort) gets its turn in between.
// The handler's callbacks may come from any thread: they only post the
// next step to the runner.
#ifndef CEF_COMMON_RESOURCE_JOB_H_
#define CEF_COMMON_RESOURCE_JOB_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cef/include/cef_request.h"
#include "cef/include/cef_resource_handler.h"

namespace cef_internal {

// The answer a handler gave to a request.
struct ServedResource {
  enum Outcome {
    kServed,      // status, headers and body
    kRedirected,  // status (3xx) and headers, Location among them
    kFailed,      // error says why
  };
  Outcome outcome = kFailed;
  cef_errorcode_t error = ERR_NONE;
  int status = 0;
  std::string status_text;  // empty: the standard phrase of status
  std::string mime_type;
  std::string charset;
  // What to send: the handler's headers, with Content-Type made from the
  // MIME type and charset (when there is a MIME type), Location for a
  // redirect, and without Set-Cookie headers that CanSetCookie refused.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string redirect_url;
};

class ResourceJob : public std::enable_shared_from_this<ResourceJob> {
 public:
  // Runs a task on the job's thread later; false (task dropped) once that
  // thread runs no more tasks. Any thread.
  using Runner = std::function<bool(std::function<void()>)>;
  using Done = std::function<void(ServedResource)>;

  // Bodies larger than this fail the request (net::ERR_FILE_TOO_BIG): the
  // whole body travels to the engine in one message.
  static constexpr size_t kMaxBody = 64u << 20;
  // ReadResponse is asked for up to this many bytes at a time.
  static constexpr int kChunk = 64 << 10;

  // done runs once on the runner's thread when the request has an answer;
  // never after Abort.
  static std::shared_ptr<ResourceJob> Create(CefRefPtr<CefResourceHandler> handler,
                                             CefRefPtr<CefRequest> request, Runner runner,
                                             Done done);

  // On the runner's thread: calls ProcessRequest.
  void Start();
  // On the runner's thread: abandons the request. The handler gets Cancel
  // unless it has already answered or declined; done is not called.
  void Abort();
  // True once done has run or the job was aborted.
  bool finished() const { return state_ == State::kFinished; }

 private:
  enum class State { kNew, kAwaitHeaders, kReading, kAwaitData, kFinished };
  class Callback;

  ResourceJob(CefRefPtr<CefResourceHandler> handler, CefRefPtr<CefRequest> request, Runner runner,
              Done done);

  // A callback for the wait that starts now; earlier ones become stale.
  CefRefPtr<CefCallback> NewWait();
  void OnContinue(uint64_t wait);
  void OnCancel(uint64_t wait);
  void ReadHeaders();
  void ReadSome();
  void PostReadSome();
  void Finish(ServedResource result);
  void Fail(cef_errorcode_t error);

  CefRefPtr<CefResourceHandler> handler_;
  CefRefPtr<CefRequest> request_;
  Runner runner_;
  Done done_;
  State state_ = State::kNew;
  uint64_t wait_ = 0;           // the current wait's number
  int64_t length_ = -1;         // announced body length; -1 unknown
  ServedResource result_;
  std::vector<char> buffer_;
};

}  // namespace cef_internal

#endif  // CEF_COMMON_RESOURCE_JOB_H_
