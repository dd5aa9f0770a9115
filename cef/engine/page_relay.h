// The browser process's half of the page relay of one browser: between the
// script contexts of the browser's pages and the browser's render child.
//
// Every document of the browser (every frame) starts with the relay's boot
// script (RelayBootScript). It asks, synchronously, for its context: the
// relay tells the child (kContextCreated), the child runs the application's
// OnContextCreated and answers with the functions to define and the
// scripts to run (kContextReady), and the answer goes back to the page,
// which defines them before any script of its own. A call of such a
// function goes the same way (kCall → kCallResult) and the page's script
// waits for it.
//
// A page asks with a synchronous request to the relay's own address
// (RelayUrl), which the engine pauses (Fetch) and hands to OnRequest
// without the UI thread; where a policy of the page blocks that request
// (connect-src, a sync-xhr permissions policy) it asks through a prompt
// dialog carrying the relay's marker, which the engine hands to OnDialog
// and which never reaches the application. Answers go back as the request's
// response or the dialog's text. Every ask is answered, with null when
// there is nothing to say (no such context, the child has gone).
//
// Threads: asks arrive on the DevTools reader, the child's messages on its
// IO thread, the rest on the UI thread; nothing here blocks (messages to
// the child are queued by RenderProcessHost::Send). A page blocked in a
// call holds up its own renderer only.
#ifndef CEF_ENGINE_PAGE_RELAY_H_
#define CEF_ENGINE_PAGE_RELAY_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cef/engine/json_util.h"
#include "cef/engine/render_relay.h"
#include "cef/include/cef_process_message.h"

namespace cef_engine {

// Where the relay writes to its render child (RenderProcessHost). Send
// queues and never blocks; false once the link is gone. Any thread.
class RenderChildLink {
 public:
  virtual ~RenderChildLink() = default;
  virtual bool Send(uint32_t type, std::string payload) = 0;
};

// The address a page's relay requests go to; token is the engine's secret.
std::string RelayUrl(const std::string& token);
// The text a relay prompt starts with.
std::string RelayDialogMarker(const std::string& token);
// The script run at the start of every document.
std::string RelayBootScript(const std::string& token);
// True when url is on the relay's path, with or without the right token:
// such requests belong to the layer, never to the application.
bool IsOnRelayPath(const std::string& url);

class PageRelay : public std::enable_shared_from_this<PageRelay> {
 public:
  struct Frame {
    int64_t id = 0;
    int64_t parent_id = 0;  // 0: the main frame
  };

  // What the relay needs of its browser.
  class Delegate {
   public:
    virtual ~Delegate() = default;
    // Any thread: the frame of a document that asked in session, by its
    // DevTools id; when the engine did not name it (empty), url and whether
    // the document is its page's top decide.
    virtual Frame ResolveFrame(const std::string& session, const std::string& devtools_frame_id,
                               const std::string& url, bool is_top) = 0;
    // Any thread: runs task on the UI thread, later.
    virtual void PostToUi(std::function<void()> task) = 0;
    // UI thread: a script to run in a frame (the child's ExecuteJavaScript
    // outside OnContextCreated, or the context's scripts that its page
    // could not evaluate itself).
    virtual void RunScript(int64_t frame_id, const std::string& code, const std::string& url,
                           int line) = 0;
    // UI thread: a process message of the child.
    virtual void OnProcessMessage(CefRefPtr<CefProcessMessage> message) = 0;
  };

  // Sends a DevTools command to a session, without waiting; on_error (may
  // be null) hears the engine's refusal, or an empty text on success, on
  // the UI thread. Any thread.
  using ErrorCallback = std::function<void(const std::string& error)>;
  using CommandSink = std::function<void(std::string_view method, Json params,
                                         const std::string& session, ErrorCallback on_error)>;

  // The contexts remembered at most (one per frame that has had a document).
  static constexpr size_t kMaxContexts = 4096;

  // How long an answer through a dialog is tried again while the engine
  // says the page is not there (a document committing in a new process).
  static constexpr auto kDialogAnswerPatience = std::chrono::seconds(5);

  // delegate must outlive Stop(). Owned through a shared_ptr (tasks it
  // posts hold it).
  PageRelay(int browser_id, CommandSink commands, Delegate* delegate);
  PageRelay(const PageRelay&) = delete;
  PageRelay& operator=(const PageRelay&) = delete;

  // DevTools reader: a paused request on the relay's path (token checked
  // here) / a prompt with the relay's marker, of session.
  void OnRequest(const std::string& session, const Json& params, const std::string& token);
  void OnDialog(const std::string& session, const Json& params, const std::string& token);

  // UI thread: the browser's render child of generation has started / has
  // gone. Contexts still being created are asked of the next child; calls
  // in progress answer undefined.
  void AttachChild(std::shared_ptr<RenderChildLink> child, int generation);
  void DetachChild(int generation);
  // UI thread: focus moved in frame_id.
  void FocusChanged(int64_t frame_id, FocusedNodeKind kind);
  // UI thread: the browser has closed. Every ask in progress is answered;
  // from now on nothing reaches the delegate.
  void Stop();

  // The child's IO thread: one message of the child of generation.
  void OnChildMessage(int generation, uint32_t type, const std::string& payload);

  // For tests: asks waiting for their answer.
  size_t pending() const;

 private:
  // Where an ask's answer goes.
  struct ReplyTo {
    enum class Via { kRequest, kDialog } via = Via::kRequest;
    std::string session;
    std::string id;  // the paused request's id (requests only)
  };
  struct Context {
    std::string session;
    std::string devtools_frame_id;
    int64_t frame_id = 0;
    Json scripts;  // what the child asked to run, until the page has run it
  };
  struct PendingContext {
    ReplyTo reply;
    std::string message;  // kContextCreated, sent again to a new child
  };
  struct PendingCall {
    ReplyTo reply;
    int generation = 0;
  };

  void Ask(const ReplyTo& reply, const std::string& devtools_frame_id, const std::string& body);
  void AskForContext(const ReplyTo& reply, const std::string& devtools_frame_id, const Json& ask);
  void AskToCall(const ReplyTo& reply, const std::string& devtools_frame_id, const Json& ask);
  void AskToRunScripts(const ReplyTo& reply, const Json& ask);
  void OnContextReady(cef_internal::ListValueImpl* list);
  void OnCallResult(cef_internal::ListValueImpl* list);
  void OnExecuteJavaScript(cef_internal::ListValueImpl* list);
  void OnProcessMessage(cef_internal::ListValueImpl* list);
  // Sends text as the answer. Any thread, lock_ not needed.
  void Answer(const ReplyTo& reply, const std::string& text);
  void AnswerDialog(const std::string& session, const std::string& text,
                    std::chrono::steady_clock::time_point give_up);
  // Has work done with the delegate on the UI thread, unless the relay has
  // stopped by then. lock_ held.
  void PostToBrowserLocked(std::function<void(Delegate*)> work);
  // Sends to the current child; false without one. lock_ held.
  bool SendLocked(RelayMessage type, std::string payload);

  const int browser_id_;
  const CommandSink commands_;

  mutable std::mutex lock_;  // guards what follows
  Delegate* delegate_;       // null once stopped
  std::shared_ptr<RenderChildLink> child_;
  int generation_ = 0;
  int next_context_ = 1;
  int next_call_ = 1;
  std::map<int, Context> contexts_;
  // The live context of each frame: (session, frame id) -> context id.
  std::map<std::pair<std::string, int64_t>, int> context_of_frame_;
  std::map<int, PendingContext> pending_contexts_;
  std::map<int, PendingCall> pending_calls_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_PAGE_RELAY_H_
