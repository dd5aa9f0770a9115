// The document loads of one browser's frames, as the Network domain reports
// them: which request loads which frame's document (to name the frame and
// address of a failure), each frame's last document status (for
// OnLoadEnd), and the failures already reported (a navigation's reply and
// its failed request can both report one failure; they share its id).
// Bounded: statuses go with their frame, reported failures are the last
// few. One per browser, UI thread.
#ifndef CEF_ENGINE_DOCUMENT_LOADS_H_
#define CEF_ENGINE_DOCUMENT_LOADS_H_

#include <deque>
#include <map>
#include <optional>
#include <string>

namespace cef_engine {

class DocumentLoads {
 public:
  struct Request {
    std::string frame_id;
    std::string url;
  };

  static constexpr size_t kRememberedFailures = 64;

  void RequestSent(const std::string& request_id, const std::string& frame_id,
                   const std::string& url) {
    requests_[request_id] = {frame_id, url};
  }
  void ResponseReceived(const std::string& frame_id, int status) { statuses_[frame_id] = status; }
  void Finished(const std::string& request_id) { requests_.erase(request_id); }
  // The failed request's frame and address, when it loaded a document.
  std::optional<Request> Failed(const std::string& request_id);

  // The frame's last document status; 0 when none was reported.
  int StatusOf(const std::string& frame_id) const;
  // The frame has gone, or has a new DevTools id.
  void ForgetFrame(const std::string& frame_id) { statuses_.erase(frame_id); }
  void Clear();

  // True the first time a failure with that id is to be reported (an empty
  // id is always reported).
  bool FirstReport(const std::string& request_id);

  size_t remembered_statuses() const { return statuses_.size(); }

 private:
  std::map<std::string, Request> requests_;  // by request id
  std::map<std::string, int> statuses_;      // by frame id
  std::deque<std::string> reported_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_DOCUMENT_LOADS_H_
