/*
 * Drives one windowless browser through the engine's DevTools connection. It creates a page
 * target, attaches a flattened session to it, sets up that session and each iframe's child
 * session, and only then announces the browser to the application. The state moves from kCreating
 * to kLive, then kClosing, then kClosed; Abandon (creation failed) and Finish (close done) release
 * the pipeline entry, sessions, relay, render child and frames, and make the engine forget the
 * browser. Public calls from the application hop to the UI thread through OnUi. Page events
 * received before the announcement are queued and replayed in order. Screencast frames reach the
 * client through the engine's pipeline and DeliverPaint.
 */
#include "cef/engine/browser_impl.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string_view>
#include <unordered_map>

#include "cef/common/cursor.h"
#include "cef/engine/engine.h"
#include "cef/engine/input_events.h"
#include "cef/engine/net_errors.h"
#include "cef/engine/page_agent.h"
#include "cef/engine/page_events.h"
#include "ipc/base/logging.h"

namespace cef_engine {
namespace {

// How long a closing browser waits for the engine to confirm the close; CheckCloseDeadline
// finishes the browser anyway once this has passed.
constexpr auto kCloseTimeout = std::chrono::seconds(3);
// The engine can answer a close with success and keep the page (when the
// close meets the page's first navigation): the close is asked again at
// this interval until the engine reports the page gone.
constexpr auto kCloseRetryInterval = std::chrono::milliseconds(250);
// Caps the newline padding Execute puts in front of a script, so a huge start_line cannot build a
// huge string: at most 99999 newlines.
constexpr int kMaxStartLine = 100000;

// One JavaScript dialog's answer, sent on the session that reported the dialog. The atomic flag
// lets only the first of Continue and Claim win, so the engine gets at most one answer, even if
// the application and the fallback in OnDialog both try.
class DialogCallback : public CefJSDialogCallback {
 public:
  DialogCallback(std::shared_ptr<CommandSender> sender, std::string session_id)
      : sender_(std::move(sender)), session_id_(std::move(session_id)) {}

  void Continue(bool success, const CefString& user_input) override {
    // A second Continue, or one after Claim, sends nothing.
    if (answered_.exchange(true)) return;
    Json params = {{"accept", success}};
    // A prompt's text is sent only when there is some; an empty input leaves the engine's default.
    if (!user_input.empty()) params["promptText"] = user_input.ToString();
    sender_->Send("Page.handleJavaScriptDialog", std::move(params), session_id_);
  }
  // Marks the dialog answered without sending anything; false when it
  // already was.
  bool Claim() { return !answered_.exchange(true); }

 private:
  std::shared_ptr<CommandSender> sender_;
  std::string session_id_;
  std::atomic<bool> answered_{false};
  IMPLEMENT_REFCOUNTING(DialogCallback);
};

// Text with no newline comes back whole: find returns npos, and substr then takes everything.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// ---------------------------------------------------------------------------
// BrowserImpl: life

BrowserImpl::BrowserImpl(Engine* engine, int id, CefRefPtr<CefClient> client, bool transparent,
                         const CefBrowserSettings& settings, const std::string& url)
    : engine_(engine),
      id_(id),
      client_(client),
      transparent_(transparent),
      frame_rate_(std::clamp(
          settings.windowless_frame_rate > 0 ? settings.windowless_frame_rate : 30, 1, 60)),
      javascript_disabled_(settings.javascript == STATE_DISABLED),
      initial_url_(url),
      relay_(MakeRelay(settings.javascript == STATE_DISABLED)),
      render_child_(engine, id, relay_),
      input_([this](std::string_view method, Json params) {
        // Input goes to the page's root session through SendToPage, so it is dropped whenever the
        // browser is not live.
        SendToPage(method, std::move(params));
      }) {
  // The main frame exists before any page target does, under a placeholder id; OnAttached renames
  // it to the target's id.
  frames_.CreateMain();
  // Only a browser that got a relay from MakeRelay registers one, under its browser id.
  if (relay_) engine_->RegisterRelay(id_, relay_);
}

std::shared_ptr<PageRelay> BrowserImpl::MakeRelay(bool javascript_disabled) {
  // No relay when the engine launches no render processes of its own, or when the browser runs no
  // JavaScript.
  if (!engine_->launches_render_processes() || javascript_disabled) return nullptr;
  std::shared_ptr<CommandSender> sender = engine_->sender();
  return std::make_shared<PageRelay>(
      id_,
      [sender](std::string_view method, Json params, const std::string& session,
               PageRelay::ErrorCallback on_error) {
        // A relay command's reply is wired only when the relay asks for errors, and then only the
        // error text is passed on; the result is dropped.
        DevToolsConnection::ReplyCallback reply;
        if (on_error) {
          reply = [on_error](const Json&, const std::string& error) { on_error(error); };
        }
        sender->Send(method, std::move(params), session, std::move(reply));
      },
      static_cast<PageRelay::Delegate*>(this));
}

BrowserImpl::~BrowserImpl() = default;

// Runs the task at once on the UI thread and returns true. Elsewhere it posts the task with a
// reference held, so the browser outlives the wait even when the task captured only `this`, and
// returns false.
bool BrowserImpl::OnUi(std::function<void()> task) {
  if (engine_->OnUiThread()) {
    task();
    return true;
  }
  CefRefPtr<BrowserImpl> self = this;
  engine_->PostUi([self, task] { task(); });
  return false;
}

bool BrowserImpl::SendToPage(std::string_view method, Json params,
                             std::function<void(const Json&, const std::string&)> callback) {
  // Sends nothing and returns false unless the browser is live; session_id_ is the page's root
  // session.
  if (!live()) return false;
  return engine_->Send(method, std::move(params), session_id_, std::move(callback));
}

bool BrowserImpl::SendToSession(const std::string& session_id, std::string_view method,
                                Json params,
                                std::function<void(const Json&, const std::string&)> callback) {
  if (!live()) return false;
  // An empty session id means the page's root session.
  return engine_->Send(method, std::move(params), session_id.empty() ? session_id_ : session_id,
                       std::move(callback));
}

void BrowserImpl::StartCreation() {
  // Runs only once, from kCreating. A close asked for before creation began abandons the browser
  // here, before any target exists.
  if (state_ != State::kCreating) return;
  if (close_requested_) {
    Abandon("closed before it was created");
    return;
  }
  ReadGeometry();
  // Device pixels, at least 1. For example, a view of 800x600 at scale 1.5 gives a window of
  // 1200x900.
  const int width = std::max(1, static_cast<int>(std::lround(view_width_ * screen_scale_)));
  const int height = std::max(1, static_cast<int>(std::lround(view_height_ * screen_scale_)));
  // The pipeline gets the browser before the target exists, so the first screencast frames have a
  // place to go.
  engine_->pipeline().AddBrowser(id_, width, height, frame_rate_);
  window_width_ = width;
  window_height_ = height;
  CefRefPtr<BrowserImpl> self = this;
  // The page starts blank; the initial URL is navigated only in Announce, after the page agent is
  // installed.
  bool sent = engine_->Send(
      "Target.createTarget", {{"url", "about:blank"}, {"width", width}, {"height", height}}, "",
      [self](const Json& r, const std::string& e) { self->OnTargetCreated(r, e); });
  if (!sent) Abandon("the engine is not running");
}

void BrowserImpl::OnTargetCreated(const Json& result, const std::string& error) {
  // Any error, or a reply without a target id, abandons the browser.
  target_id_ = GetString(result, "targetId");
  if (!error.empty() || target_id_.empty()) {
    Abandon("cannot create a page: " + error);
    return;
  }
  CefRefPtr<BrowserImpl> self = this;
  // Flattened: the session's commands and events share the engine's connection, tagged with the
  // session id.
  bool sent = engine_->Send("Target.attachToTarget", {{"targetId", target_id_}, {"flatten", true}},
                            "", [self](const Json& r, const std::string& e) { self->OnAttached(r, e); });
  if (!sent) Abandon("the engine is not running");
}

void BrowserImpl::OnAttached(const Json& result, const std::string& error) {
  session_id_ = GetString(result, "sessionId");
  if (!error.empty() || session_id_.empty()) {
    // The target created a moment ago is closed, so a failed attach leaves no page behind.
    engine_->Send("Target.closeTarget", {{"targetId", target_id_}});
    Abandon("cannot attach to the page: " + error);
    return;
  }
  // A browser that has left kCreating in the meantime does not take the session.
  if (state_ != State::kCreating) return;
  engine_->RegisterSession(session_id_, id_);
  sessions_.SetRoot(session_id_, target_id_);
  state_ = State::kLive;
  // A page target's main frame has the target's id.
  frames_.main()->set_session_id(session_id_);
  // Renamed so that frame events carrying the target's id find the main frame.
  frames_.Rename(frames_.main(), target_id_);
  SetUpSession();
}

void BrowserImpl::Announce() {
  // Runs once, and only for a live browser.
  if (announced_ || !live()) return;
  announced_ = true;
  if (CefRefPtr<CefLifeSpanHandler> life = client_ ? client_->GetLifeSpanHandler() : nullptr) {
    life->OnAfterCreated(this);
  }
  std::vector<EarlyEvent> early;
  // Swapped out before the replay; with announced_ now set, HandleEvent no longer queues, so the
  // replayed events run in their arrival order.
  early.swap(early_events_);
  for (EarlyEvent& event : early) HandleEvent(event.session_id, event.method, event.params);
  // Delivers any screencast frame that arrived before the announcement.
  DeliverPaint();
  // live() is checked again, because OnAfterCreated or a replayed event may have closed the
  // browser.
  if (!initial_url_.empty() && live()) Navigate(frames_.main(), initial_url_);
  // A close asked for during creation is done now, after OnAfterCreated, so the application sees
  // both the creation and the close.
  if (close_requested_) CloseBrowser(true);
}

void BrowserImpl::SetUpSession() {
  // Sent in order without waiting: the engine handles a session's commands
  // in order, so later commands see the set-up done.
  SetUpFrameSession(session_id_);
  // Inspector events include Inspector.targetCrashed, which OnTargetCrashed handles.
  SendToPage("Inspector.enable", Json::object());
  if (transparent_) {
    SendToPage("Emulation.setDefaultBackgroundColorOverride",
               {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}});
  }
  // The window id is still 0 here, so this call sends only the emulation override; the reply below
  // then sets the window's bounds.
  ApplyMetrics();
  CefRefPtr<BrowserImpl> self = this;
  engine_->Send("Browser.getWindowForTarget", {{"targetId", target_id_}}, "",
                [self](const Json& r, const std::string& e) {
                  if (!e.empty() || !self->live()) return;
                  // Stored before ApplyMetrics, which resizes the window only once it knows the
                  // window id.
                  self->window_id_ = static_cast<int>(GetInt(r, "windowId"));
                  self->ApplyMetrics();
                });
  // Marks the screencast started, so a later size change restarts it.
  StartScreencast();
  // Commands the page's process carries out can be overtaken by ones the
  // engine's browser process handles (a navigation). So the browser is
  // announced, and the application can navigate, only once the page has
  // answered the last set-up command: then the agent is in place for every
  // later document. This one also installs it in the current document.
  SendToPage("Runtime.evaluate", {{"expression", PageAgentScript()}},
             [self](const Json&, const std::string&) { self->Announce(); });
}

void BrowserImpl::SetUpFrameSession(const std::string& session_id) {
  // Runs for the page's root session and for each iframe session; all of its commands are sent
  // without waiting for replies.
  SendToSession(session_id, "Page.enable", Json::object());
  SendToSession(session_id, "Runtime.enable", Json::object());
  SendToSession(session_id, "Network.enable", Json::object());
  // Resource interception, for clients with a request handler: every
  // request of the session's documents pauses until the IO thread has
  // asked GetResourceHandler.
  // The page relay's requests pause too, and go to the relay instead.
  Json patterns = Json::array();
  if (client_ && client_->GetRequestHandler()) {
    // The resource table learns the session, so that the IO thread can find this browser's client
    // for the session's paused requests.
    engine_->resources().AddBrowser(session_id, this, client_);
    patterns.push_back({{"urlPattern", "*"}, {"requestStage", "Request"}});
  }
  if (relay_) {
    patterns.push_back({{"urlPattern", RelayUrl(engine_->relay_token())}, {"requestStage", "Request"}});
  }
  // Fetch is enabled only when there is a pattern; otherwise no request pauses.
  if (!patterns.empty()) SendToSession(session_id, "Fetch.enable", {{"patterns", patterns}});
  if (javascript_disabled_) {
    // Disabled for every session, iframes included, so no frame of a browser set to STATE_DISABLED
    // runs script.
    SendToSession(session_id, "Emulation.setScriptExecutionDisabled", {{"value", true}});
  }
  // First of the document scripts: the relay defines the application's
  // functions before anything else runs.
  if (relay_) {
    SendToSession(session_id, "Page.addScriptToEvaluateOnNewDocument",
                  {{"source", RelayBootScript(engine_->relay_token())}});
  }
  // The page agent reports through this binding; OnBindingCalled reads its calls.
  SendToSession(session_id, "Runtime.addBinding", {{"name", kPageAgentBinding}});
  SendToSession(session_id, "Page.addScriptToEvaluateOnNewDocument",
                {{"source", PageAgentScript()}});
  // Iframes only: other targets (workers) would wait for a debugger too.
  SendToSession(session_id, "Target.setAutoAttach",
                {{"autoAttach", true},
                 {"waitForDebuggerOnStart", true},
                 {"flatten", true},
                 {"filter", Json::array({{{"type", "iframe"}}})}});
}

// parent_session is the session the event arrived on. A session that is dropped here is still
// resumed before it is detached, because waitForDebuggerOnStart has paused it.
void BrowserImpl::OnChildAttached(const std::string& parent_session, const Json& params) {
  const std::string session = GetString(params, "sessionId");
  const Json& info = GetObject(params, "targetInfo");
  const std::string target = GetString(info, "targetId");
  // A session already known is the engine's echo of an attachment of ours.
  if (session.empty() || sessions_.Contains(session)) return;
  if (GetString(info, "type") != "iframe" || target.empty() ||
      !sessions_.Add(session, target, parent_session)) {
    // Not asked for: let it run, unobserved.
    engine_->Send("Runtime.runIfWaitingForDebugger", Json::object(), session);
    engine_->Send("Target.detachFromTarget", {{"sessionId", session}}, parent_session);
    return;
  }
  // From here on, this session's events come to this browser.
  engine_->RegisterSession(session, id_);
  // The target renders the frame of the same id, which the parent's
  // document already knows: the frame stays the same CefFrame, rendered
  // elsewhere now.
  if (FrameImpl* frame = FrameFor(target, Create::kIfMissing, parent_session)) {
    frame->set_session_id(session);
    frame->set_context_id(0);
    FrameImpl* parent = FrameFor(GetString(info, "parentFrameId"), Create::kNo);
    if (parent && parent != frame && !GetString(info, "parentFrameId").empty()) {
      frame->set_parent(parent);
    }
  }
  // Sent without waiting: the target runs nothing before the last one.
  SetUpFrameSession(session);
  // Last: the target stays paused until this arrives, so every earlier set-up command is in place
  // before its document runs.
  SendToSession(session, "Runtime.runIfWaitingForDebugger", Json::object());
}

void BrowserImpl::OnChildDetached(const Json& params) {
  // The parent and root frame are read before Remove, which forgets them.
  const std::string session = GetString(params, "sessionId");
  const std::string parent = sessions_.ParentOf(session);
  const std::string root_frame = sessions_.TargetOf(session);
  std::vector<std::string> removed = sessions_.Remove(session);
  // Nothing is done for a session the table does not know.
  if (removed.empty()) return;
  auto was_removed = [&](const std::string& id) {
    return std::find(removed.begin(), removed.end(), id) != removed.end();
  };
  for (const std::string& id : removed) engine_->UnregisterSession(id);
  contexts_.RemoveSessions(removed);
  // The iframe itself belongs to its parent's document, which reports its
  // removal or its new document (when it moved back into that process).
  // What was inside the ended documents has gone with them.
  std::vector<CefRefPtr<FrameImpl>> gone;
  for (const CefRefPtr<FrameImpl>& frame : frames_.All()) {
    if (!was_removed(frame->session_id())) continue;
    // The iframe's own frame goes back to its parent's session with no context; the other frames
    // of the ended sessions are dropped. The main frame is never dropped.
    if (frame->session_id() == session && frame->devtools_id() == root_frame) {
      frame->set_session_id(parent);
      frame->set_context_id(0);
    } else if (frame.get() != frames_.main()) {
      gone.push_back(frame);
    }
  }
  for (auto& frame : gone) RemoveFrame(frame.get());
}

// Unregisters every known session and resets the table to no root. The root session is
// unregistered here as well as by the callers.
void BrowserImpl::ForgetSessions() {
  for (const std::string& id : sessions_.All()) engine_->UnregisterSession(id);
  sessions_.SetRoot(std::string(), std::string());
  contexts_.Clear();
}

void BrowserImpl::Abandon(const std::string& why) {
  // Creation failed: the browser is released as in Finish, but without OnBeforeClose, since the
  // application never saw it.
  LOG(ERROR) << "browser " << id_ << " not created: " << why;
  state_ = State::kClosed;
  engine_->pipeline().RemoveBrowser(id_);
  if (!session_id_.empty()) engine_->UnregisterSession(session_id_);
  ForgetSessions();
  if (relay_) {
    relay_->Stop();
    engine_->UnregisterRelay(id_);
  }
  render_child_.Release();
  waiting_navigations_.clear();
  DropFrames();
  client_ = nullptr;
  engine_->ForgetBrowser(id_);
}

void BrowserImpl::CloseBrowser(bool force_close) {
  // Used for both kinds of close.
  OnUi([this, force_close] {
    (void)force_close;  // no window to ask, no unload prompt to wait for
    switch (state_) {
      // Only flagged here; StartCreation or Announce acts on the flag.
      case State::kCreating:
        close_requested_ = true;
        break;
      case State::kLive: {
        state_ = State::kClosing;
        const auto now = std::chrono::steady_clock::now();
        // For example, at t = 0 the close is sent, it is retried every 250 ms, and at t = 3 s the
        // browser finishes unconfirmed.
        close_deadline_ = now + kCloseTimeout;
        SendClose(now);
        break;
      }
      // A browser that is already closing or closed ignores the call.
      default:
        break;
    }
  });
}

void BrowserImpl::CloseForShutdown() {
  // A browser still being created has no page to close, so it is released at once.
  if (state_ == State::kCreating) {
    Abandon("the layer shut down first");
  } else {
    CloseBrowser(true);
  }
}

void BrowserImpl::OnTargetGone() {
  // A page lost during creation abandons the browser; any other page lost finishes it without
  // waiting for a close reply.
  if (state_ == State::kCreating) {
    Abandon("the page went away");
  } else {
    Finish();
  }
}

void BrowserImpl::SendClose(std::chrono::steady_clock::time_point now) {
  // The retry time is set before sending, so CheckCloseDeadline waits a full interval from this
  // attempt.
  close_retry_at_ = now + kCloseRetryInterval;
  CefRefPtr<BrowserImpl> self = this;
  bool sent = engine_->Send("Target.closeTarget", {{"targetId", target_id_}}, "",
                            [self](const Json&, const std::string& error) {
                              // Only a target that no longer exists is an
                              // error here: the close is done.
                              if (!error.empty() && self->state_ == State::kClosing) {
                                self->Finish();
                              }
                            });
  // The engine is not running, so no reply will come. Finish is posted rather than run inside this
  // call.
  if (!sent) engine_->PostUi([self] { self->Finish(); });
}

void BrowserImpl::CheckCloseDeadline(std::chrono::steady_clock::time_point now) {
  // Called with the current time; it matters only to closing browsers.
  if (state_ != State::kClosing) return;
  if (now >= close_deadline_) {
    LOG(WARNING) << "browser " << id_ << ": the engine did not confirm the close";
    engine_->CountUnconfirmedClose();
    Finish();
  } else if (now >= close_retry_at_) {
    engine_->CountCloseRetry();
    // SendClose moves close_retry_at_ on by another interval.
    SendClose(now);
  }
}

void BrowserImpl::Finish() {
  // A second call does nothing, so a late close reply after a deadline finish is harmless.
  if (state_ == State::kClosed) return;
  state_ = State::kClosed;
  CefRefPtr<BrowserImpl> self = this;  // the engine may hold the last reference
  engine_->pipeline().RemoveBrowser(id_);
  if (!session_id_.empty()) engine_->UnregisterSession(session_id_);
  ForgetSessions();
  if (relay_) {
    relay_->Stop();
    engine_->UnregisterRelay(id_);
  }
  render_child_.Release();
  waiting_navigations_.clear();
  DropFrames();
  last_frame_.reset();
  early_events_.clear();
  // A browser the application never saw gets no callback at all.
  CefRefPtr<CefLifeSpanHandler> life = client_ ? client_->GetLifeSpanHandler() : nullptr;
  if (life && announced_) life->OnBeforeClose(this);
  client_ = nullptr;  // the engine's reference to the client
  engine_->ForgetBrowser(id_);
}

// ---------------------------------------------------------------------------
// Frames, navigation, script

CefRefPtr<CefFrame> BrowserImpl::GetMainFrame() { return frames_.main(); }

CefRefPtr<CefFrame> BrowserImpl::GetFrame(int64_t identifier) {
  // Looked up by the numeric identifier the application sees, not by the DevTools frame id.
  return frames_.ById(identifier).get();
}

void BrowserImpl::GetFrameIdentifiers(std::vector<int64_t>& identifiers) {
  identifiers = frames_.Ids();
}

FrameImpl* BrowserImpl::FrameFor(const std::string& devtools_id, Create create,
                                  const std::string& session_id) {
  // Frames are found by their DevTools id; a frame that is created starts in the given session, or
  // in the page's root session when none is given.
  if (FrameImpl* known = frames_.Find(devtools_id)) return known;
  if (create == Create::kNo) return nullptr;
  return frames_.Add(devtools_id, session_id.empty() ? session_id_ : session_id);
}

void BrowserImpl::DropFrames() {
  // Frames are invalidated after they leave the table, so any CefFrame the application still holds
  // reports itself invalid.
  std::vector<CefRefPtr<FrameImpl>> dropped = frames_.Clear();
  loads_.Clear();
  for (auto& frame : dropped) frame->Invalidate();
}

CefRefPtr<CefFrame> BrowserImpl::FrameForRequest(const std::string& devtools_id) {
  return frames_.ForRequest(devtools_id).get();
}

void BrowserImpl::RemoveFrame(FrameImpl* frame) {
  // The main frame is never removed, and a null frame is ignored.
  if (!frame || frame == frames_.main()) return;
  CefRefPtr<FrameImpl> keep = frame;  // the table held the last reference
  frames_.Remove(frame);
  loads_.ForgetFrame(frame->devtools_id());
  frame->Invalidate();
}

bool BrowserImpl::IsSessionRoot(const FrameImpl* frame) const {
  // True for the root frame of an iframe's own session, never for a frame of the page's root
  // session.
  return !sessions_.IsRoot(frame->session_id()) &&
         sessions_.TargetOf(frame->session_id()) == frame->devtools_id();
}

void BrowserImpl::Navigate(FrameImpl* frame, const std::string& url) {
  CefRefPtr<FrameImpl> target = frame;
  OnUi([this, target, url] {
    // Dropped silently when the browser is not live or the frame is gone.
    if (!live() || !target->IsValid()) return;
    if (render_child_.needed() || render_launch_posted_) {
      // The child starts in a round of its own, not inside the
      // application's call (its OnBeforeChildProcessLaunch may block), and
      // the navigations wait for it in order.
      waiting_navigations_.push_back({target, url});
      // Only one launch is posted, however many navigations wait.
      if (!render_launch_posted_) {
        render_launch_posted_ = true;
        CefRefPtr<BrowserImpl> self = this;
        engine_->PostUi([self] { self->LaunchRenderProcess(); });
      }
      return;
    }
    SendNavigate(target, url);
  });
}

void BrowserImpl::LaunchRenderProcess() {
  // The flag is cleared first, so that a loss reported after this launch posts a new one.
  render_launch_posted_ = false;
  if (!live()) return;
  render_child_.Start();
  std::vector<WaitingNavigation> waiting;
  waiting.swap(waiting_navigations_);
  for (auto& navigation : waiting) {
    // Frames removed while waiting are skipped; the rest navigate in the order they were asked
    // for.
    if (live() && navigation.frame->IsValid()) SendNavigate(navigation.frame, navigation.url);
  }
}

void BrowserImpl::OnRenderProcessLost(int generation) {
  // Returns early when render_child_.Lost returns false for this generation.
  if (!render_child_.Lost(generation)) return;
  // At once, not at the next navigation: the page may load a document by
  // itself, and that document's contexts wait for a child.
  if (live() && !render_launch_posted_) {
    render_launch_posted_ = true;
    CefRefPtr<BrowserImpl> self = this;
    engine_->PostUi([self] { self->LaunchRenderProcess(); });
  }
}

void BrowserImpl::SendNavigate(CefRefPtr<FrameImpl> target, const std::string& url) {
  Json params = {{"url", url}};
  // Only subframes name themselves; without a frameId the main frame navigates.
  if (!target->IsMain()) params["frameId"] = target->devtools_id();
  CefRefPtr<BrowserImpl> self = this;
  std::string frame_id = target->devtools_id();
  SendToSession(target->session_id(), "Page.navigate", std::move(params),
                [self, frame_id, url](const Json& r, const std::string& e) {
                  if (!e.empty()) {
                    // The engine refuses addresses it cannot parse.
                    self->ReportLoadError(frame_id, "net::ERR_INVALID_URL", url, std::string());
                    return;
                  }
                  std::string text = GetString(r, "errorText");
                  if (!text.empty()) {
                    // Passes the loader id as the request id, so ReportLoadError reports this
                    // failure only once.
                    self->ReportLoadError(frame_id, text, url, GetString(r, "loaderId"));
                  }
                });
}

void BrowserImpl::Execute(FrameImpl* frame, const std::string& code,
                          const std::string& script_url, int start_line) {
  CefRefPtr<FrameImpl> target = frame;
  OnUi([this, target, code, script_url, start_line] {
    if (!live() || !target->IsValid()) return;
    // Line numbers: blank lines in front shift the script to start_line.
    std::string expression(static_cast<size_t>(std::clamp(start_line, 1, kMaxStartLine) - 1), '\n');
    expression += code;
    // Names the script, so exceptions and console messages report script_url as their source.
    if (!script_url.empty()) expression += "\n//# sourceURL=" + script_url;
    Json params = {{"expression", expression}};
    // A session's own frame needs no context: the default is its document's.
    if (!target->IsMain() && !IsSessionRoot(target.get())) {
      if (target->context_id() == 0) {
        LOG(WARNING) << "script for a frame without a page context dropped";
        return;
      }
      params["contextId"] = target->context_id();
    }
    CefRefPtr<BrowserImpl> self = this;
    SendToSession(target->session_id(), "Runtime.evaluate", std::move(params),
                  [self, script_url](const Json& r, const std::string& e) {
                    if (!e.empty()) return;
                    // Only a thrown exception is reported, with its protocol line (0-based) turned
                    // into a 1-based line that already counts the padding.
                    const Json& details = GetObject(r, "exceptionDetails");
                    if (details.empty()) return;
                    const Json& exception = GetObject(details, "exception");
                    std::string message = GetString(details, "text", "Uncaught");
                    std::string description = GetString(exception, "description");
                    if (!description.empty()) message += " " + FirstLine(description);
                    self->ReportConsole(message, script_url,
                                        static_cast<int>(GetInt(details, "lineNumber")) + 1);
                  });
  });
}

// Reload, ReloadIgnoreCache and StopLoad act on the page's root session and do nothing unless the
// browser is live.
void BrowserImpl::Reload() { SendToPage("Page.reload", Json::object()); }
void BrowserImpl::ReloadIgnoreCache() { SendToPage("Page.reload", {{"ignoreCache", true}}); }
void BrowserImpl::StopLoad() { SendToPage("Page.stopLoading", Json::object()); }

// For example, currentIndex 2 with offset -1 goes to entry 1; a target index outside the entries
// is ignored.
void BrowserImpl::GoInHistory(int offset) {
  CefRefPtr<BrowserImpl> self = this;
  SendToPage("Page.getNavigationHistory", Json::object(),
             [self, offset](const Json& r, const std::string& e) {
               if (!e.empty()) return;
               const Json& entries = GetArray(r, "entries");
               int64_t index = GetInt(r, "currentIndex") + offset;
               if (index < 0 || index >= static_cast<int64_t>(entries.size())) return;
               self->SendToPage("Page.navigateToHistoryEntry",
                                {{"entryId", GetInt(entries[static_cast<size_t>(index)], "id")}});
             });
}

// For example, currentIndex 0 of 3 entries gives no back and a forward. The flags are read at the
// next OnLoadingStateChange, so they follow the reply, not the call.
void BrowserImpl::RequestHistory() {
  CefRefPtr<BrowserImpl> self = this;
  SendToPage("Page.getNavigationHistory", Json::object(), [self](const Json& r, const std::string& e) {
    if (!e.empty()) return;
    int64_t index = GetInt(r, "currentIndex");
    int64_t count = static_cast<int64_t>(GetArray(r, "entries").size());
    self->can_go_back_ = index > 0;
    self->can_go_forward_ = index + 1 < count;
  });
}

// ---------------------------------------------------------------------------
// Geometry, zoom, painting

double BrowserImpl::zoom_factor() const {
  // 1.2 to the power of the zoom level, clamped: level 1 gives 1.2 and level -2 about 0.69, and
  // the bounds 0.25 and 5.0 are reached near levels -7.6 and 8.8.
  return std::clamp(std::pow(1.2, zoom_level_), 0.25, 5.0);
}

void BrowserImpl::ReadGeometry() {
  CefRefPtr<CefRenderHandler> render = client_ ? client_->GetRenderHandler() : nullptr;
  if (!render) return;
  CefRect rect;
  // An empty rect, or a handler that fails, keeps the previous view size.
  if (render->GetViewRect(this, rect) && !rect.IsEmpty()) {
    view_width_ = rect.width;
    view_height_ = rect.height;
  }
  CefScreenInfo info;
  if (render->GetScreenInfo(this, info) && info.device_scale_factor > 0) {
    screen_scale_ = info.device_scale_factor;
  } else {
    // A screen without a valid scale counts as scale 1.
    screen_scale_ = 1;
  }
}

void BrowserImpl::ScheduleMetricsUpdate(Geometry geometry) {
  // The reread flag only accumulates, so a kKeep request after a pending kReread still rereads the
  // geometry.
  reread_geometry_ |= geometry == Geometry::kReread;
  // Requests are coalesced into one posted update.
  if (metrics_update_posted_) return;
  metrics_update_posted_ = true;
  CefRefPtr<BrowserImpl> self = this;
  // Later, not inside the caller: the render handler is asked outside the
  // application's own call.
  engine_->PostUi([self] {
    self->metrics_update_posted_ = false;
    if (!self->live()) return;
    if (self->reread_geometry_) self->ReadGeometry();
    self->reread_geometry_ = false;
    self->ApplyMetrics();
  });
}

void BrowserImpl::ApplyMetrics() {
  if (!live()) return;
  // For example, an 800x600 view at scale 2 and zoom level 0 gives a 1600x1200 window laid out at
  // 800x600 CSS pixels. At zoom level 1 the scale is 2.4, and the layout is ceil(666.67) = 667 by
  // 500 CSS pixels; the 1e-6 keeps a quotient that is exact in theory from rounding up.
  const double scale = zoom_factor() * screen_scale_;
  const int width = std::max(1, static_cast<int>(std::lround(view_width_ * screen_scale_)));
  const int height = std::max(1, static_cast<int>(std::lround(view_height_ * screen_scale_)));
  engine_->pipeline().SetMaxSize(id_, width, height);
  bool changed = false;
  // The window is resized only once its id is known, and only when its size changed.
  if (window_id_ && (width != window_width_ || height != window_height_)) {
    changed = true;
    engine_->Send("Browser.setWindowBounds",
                  {{"windowId", window_id_}, {"bounds", {{"width", width}, {"height", height}}}});
    window_width_ = width;
    window_height_ = height;
  }
  // The page is laid out at device size / scale CSS pixels and rendered at
  // scale device pixels per CSS pixel, into the full-size window.
  Json metrics = {{"width", static_cast<int>(std::ceil(width / scale - 1e-6))},
                  {"height", static_cast<int>(std::ceil(height / scale - 1e-6))},
                  {"deviceScaleFactor", scale},
                  {"mobile", false},
                  {"dontSetVisibleSize", true},
                  {"scale", scale}};
  // Identical metrics are not sent again.
  if (metrics != applied_metrics_) {
    changed = true;
    applied_metrics_ = metrics;
    SendToPage("Emulation.setDeviceMetricsOverride", std::move(metrics));
  }
  // The engine's capture can lose the frame painted while the view changes
  // size, and a page that then stays still would keep its old picture. A
  // new screencast always starts with a frame of the view as it is now.
  if (changed && screencast_started_ && !hidden_) {
    SendToPage("Page.stopScreencast", Json::object());
    StartScreencast();
  }
}

void BrowserImpl::StartScreencast() {
  // The flag is never cleared here, so a hidden browser still counts as started; ApplyMetrics
  // skips the restart while hidden.
  screencast_started_ = true;
  SendToPage("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}});
}

void BrowserImpl::SetZoomLevel(double zoomLevel) {
  OnUi([this, zoomLevel] {
    // NaN and infinities are ignored; the same level again schedules nothing.
    if (!std::isfinite(zoomLevel)) {
      LOG(WARNING) << "zoom level " << zoomLevel << " ignored";
      return;
    }
    if (zoomLevel == zoom_level_) return;
    zoom_level_ = zoomLevel;
    ScheduleMetricsUpdate(Geometry::kKeep);
  });
}

void BrowserImpl::WasResized() {
  OnUi([this] { ScheduleMetricsUpdate(Geometry::kReread); });
}

void BrowserImpl::NotifyScreenInfoChanged() {
  OnUi([this] { ScheduleMetricsUpdate(Geometry::kReread); });
}

void BrowserImpl::WasHidden(bool hidden) {
  OnUi([this, hidden] {
    // Repeated calls with the same value do nothing.
    if (hidden == hidden_) return;
    hidden_ = hidden;
    if (hidden) {
      SendToPage("Page.stopScreencast", Json::object());
    } else {
      StartScreencast();
      // Forces a full repaint of the last frame once the browser is shown again.
      Invalidate(PET_VIEW);
    }
  });
}

void BrowserImpl::Invalidate(PaintElementType type) {
  OnUi([this, type] {
    // Only the view is painted; PET_POPUP and the like are ignored.
    if (type != PET_VIEW || !live()) return;
    full_repaint_ = true;
    // Several invalidations before the posted paint runs make one paint.
    if (paint_posted_) return;
    paint_posted_ = true;
    CefRefPtr<BrowserImpl> self = this;
    engine_->PostUi([self] {
      self->paint_posted_ = false;
      self->DeliverPaint();
    });
  });
}

void BrowserImpl::DeliverPaint() {
  // Nothing is painted before the announcement; frames stay in the pipeline until then.
  if (!live() || !announced_) return;
  FramePipeline::Paint paint;
  std::vector<CefRect> rects;
  if (engine_->pipeline().TakePaint(id_, &paint)) {
    last_frame_ = paint.frame;
    rects = std::move(paint.dirty_rects);
  }
  // Without a new frame, the last one is used. While hidden, or before any frame, nothing is
  // painted; full_repaint_ then stays set for the next delivery.
  if (!last_frame_ || hidden_) return;
  if (full_repaint_) {
    // A full repaint replaces the dirty rects with the whole frame.
    rects.assign(1, CefRect(0, 0, last_frame_->width, last_frame_->height));
    full_repaint_ = false;
  }
  if (rects.empty()) return;
  CefRefPtr<CefRenderHandler> render = client_ ? client_->GetRenderHandler() : nullptr;
  if (!render) return;
  std::shared_ptr<const Bitmap> frame = last_frame_;  // alive during the call
  render->OnPaint(this, PET_VIEW, rects, frame->pixels.data(), frame->width, frame->height);
}

// ---------------------------------------------------------------------------
// Input

void BrowserImpl::SendKeyEvent(const CefKeyEvent& event) {
  // Input is dropped unless the browser is live; mouse calls pass the current screen scale along
  // to input_.
  OnUi([this, event] {
    if (live()) input_.Key(event);
  });
}

void BrowserImpl::SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type,
                                      bool mouseUp, int clickCount) {
  OnUi([this, event, type, mouseUp, clickCount] {
    if (live()) input_.MouseClick(event, type, mouseUp, clickCount, screen_scale_);
  });
}

void BrowserImpl::SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) {
  OnUi([this, event, mouseLeave] {
    if (live()) input_.MouseMove(event, mouseLeave, screen_scale_);
  });
}

void BrowserImpl::SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) {
  OnUi([this, event, deltaX, deltaY] {
    if (live()) input_.MouseWheel(event, deltaX, deltaY, screen_scale_);
  });
}

void BrowserImpl::SendFocusEvent(bool setFocus) {
  OnUi([this, setFocus] {
    if (live()) input_.Focus(setFocus);
  });
}

void BrowserImpl::SendCaptureLostEvent() {
  OnUi([this] {
    if (live()) input_.CaptureLost(screen_scale_);
  });
}

// ---------------------------------------------------------------------------
// Events of the page

// What the browser does with each DevTools event of its sessions: one line
// a method, into the handler of its own.
const std::unordered_map<std::string_view, BrowserImpl::EventHandler>&
BrowserImpl::EventHandlers() {
  // Built once; the string_view keys refer to string literals, which last for the whole program.
  static const std::unordered_map<std::string_view, EventHandler> handlers = {
      {"Page.frameNavigated", &BrowserImpl::OnFrameNavigatedEvent},
      {"Page.navigatedWithinDocument", &BrowserImpl::OnNavigatedWithinDocument},
      {"Page.frameAttached", &BrowserImpl::OnFrameAttached},
      {"Page.frameDetached", &BrowserImpl::OnFrameDetached},
      {"Page.frameStartedLoading", &BrowserImpl::OnFrameStartedLoading},
      {"Page.frameStoppedLoading", &BrowserImpl::OnFrameStoppedLoading},
      {"Network.requestWillBeSent", &BrowserImpl::OnRequestWillBeSent},
      {"Network.responseReceived", &BrowserImpl::OnResponseReceived},
      {"Network.loadingFinished", &BrowserImpl::OnLoadingFinished},
      {"Network.loadingFailed", &BrowserImpl::OnLoadingFailed},
      {"Runtime.executionContextCreated", &BrowserImpl::OnContextCreated},
      {"Runtime.executionContextDestroyed", &BrowserImpl::OnContextDestroyed},
      {"Runtime.executionContextsCleared", &BrowserImpl::OnContextsCleared},
      {"Runtime.consoleAPICalled", &BrowserImpl::OnConsoleApiCalled},
      {"Runtime.exceptionThrown", &BrowserImpl::OnExceptionThrown},
      {"Runtime.bindingCalled", &BrowserImpl::OnBindingCalled},
      {"Page.javascriptDialogOpening", &BrowserImpl::OnDialog},
      {"Page.windowOpen", &BrowserImpl::OnWindowOpen},
      {"Inspector.targetCrashed", &BrowserImpl::OnTargetCrashed},
  };
  return handlers;
}

void BrowserImpl::HandleEvent(const std::string& session_id, const std::string& method,
                              const Json& params) {
  // Events for a browser still being created, or one already closed, are ignored.
  if (state_ != State::kLive && state_ != State::kClosing) return;
  // Sessions come and go at once, even before the announcement: a new
  // iframe target waits until it is set up.
  if (method == "Target.attachedToTarget") {
    OnChildAttached(session_id, params);
    return;
  }
  if (method == "Target.detachedFromTarget") {
    OnChildDetached(params);
    return;
  }
  // Other events wait until the announcement, so the application gets none before OnAfterCreated.
  if (!announced_) {
    early_events_.push_back({session_id, method, params});
    return;
  }
  auto handler = EventHandlers().find(method);
  // Methods without a handler are ignored.
  if (handler == EventHandlers().end()) return;
  // Keeps the browser alive for the whole handler.
  CefRefPtr<BrowserImpl> self = this;  // a callback may close the browser
  (this->*(handler->second))(session_id, params);
}

void BrowserImpl::OnFrameNavigatedEvent(const std::string& session_id, const Json& params) {
  OnFrameNavigated(session_id, GetObject(params, "frame"));
}

void BrowserImpl::OnNavigatedWithinDocument(const std::string&, const Json& params) {
  // A same-document navigation only changes the URL; the main frame also refreshes its history
  // flags.
  FrameImpl* frame = FrameFor(GetString(params, "frameId"), Create::kIfMissing);
  if (!frame) return;
  frame->set_url(GetString(params, "url"));
  if (frame->IsMain()) RequestHistory();
  if (auto display = client_ ? client_->GetDisplayHandler() : nullptr) {
    display->OnAddressChange(this, frame, frame->url());
  }
}

void BrowserImpl::OnFrameAttached(const std::string& session_id, const Json& params) {
  // A frame created here starts in the session that reported it.
  FrameImpl* frame = FrameFor(GetString(params, "frameId"), Create::kIfMissing, session_id);
  FrameImpl* parent = FrameFor(GetString(params, "parentFrameId"), Create::kNo);
  if (frame && parent && frame != parent) frame->set_parent(parent);
}

void BrowserImpl::OnFrameDetached(const std::string&, const Json& params) {
  // The frame stays: its new process's session takes it over in OnChildAttached.
  if (GetString(params, "reason") == "swap") return;  // moves to another process
  RemoveFrame(FrameFor(GetString(params, "frameId"), Create::kNo));
}

void BrowserImpl::OnFrameStartedLoading(const std::string&, const Json& params) {
  OnLoading(GetString(params, "frameId"), Loading::kStarted);
}

void BrowserImpl::OnFrameStoppedLoading(const std::string&, const Json& params) {
  OnLoading(GetString(params, "frameId"), Loading::kStopped);
}

void BrowserImpl::OnRequestWillBeSent(const std::string&, const Json& params) {
  // Only document loads are tracked, for OnLoadEnd's status and for load errors.
  if (GetString(params, "type") != "Document") return;
  loads_.RequestSent(GetString(params, "requestId"), GetString(params, "frameId"),
                     GetString(GetObject(params, "request"), "url"));
}

void BrowserImpl::OnResponseReceived(const std::string&, const Json& params) {
  if (GetString(params, "type") != "Document") return;
  loads_.ResponseReceived(GetString(params, "frameId"),
                          static_cast<int>(GetInt(GetObject(params, "response"), "status")));
}

void BrowserImpl::OnLoadingFinished(const std::string&, const Json& params) {
  loads_.Finished(GetString(params, "requestId"));
}

void BrowserImpl::OnLoadingFailed(const std::string&, const Json& params) {
  std::optional<DocumentLoads::Request> request = loads_.Failed(GetString(params, "requestId"));
  // Failures of requests that are not tracked document loads are not reported.
  if (!request) return;
  ReportLoadError(request->frame_id, GetString(params, "errorText"), request->url,
                  GetString(params, "requestId"));
}

void BrowserImpl::OnContextCreated(const std::string& session_id, const Json& params) {
  const Json& context = GetObject(params, "context");
  const Json& aux = GetObject(context, "auxData");
  // Only a document's default context is kept; isolated worlds and others are ignored.
  if (!GetBool(aux, "isDefault")) return;
  int id = static_cast<int>(GetInt(context, "id"));
  std::string frame_id = GetString(aux, "frameId");
  contexts_.Add(session_id, id, frame_id);
  // A document that is being replaced by one in another process can
  // still report a context; only the frame's own session counts.
  FrameImpl* frame = FrameFor(frame_id, Create::kNo);
  if (frame && frame->session_id() == session_id) frame->set_context_id(id);
}

void BrowserImpl::OnContextDestroyed(const std::string& session_id, const Json& params) {
  int id = static_cast<int>(GetInt(params, "executionContextId"));
  const std::string frame_id = contexts_.Remove(session_id, id);
  // A context the table did not know changes no frame.
  if (frame_id.empty()) return;
  FrameImpl* frame = FrameFor(frame_id, Create::kNo);
  // A frame keeps its context if it has moved to another session or already has a newer context.
  if (frame && frame->session_id() == session_id && frame->context_id() == id) {
    frame->set_context_id(0);
  }
}

void BrowserImpl::OnContextsCleared(const std::string& session_id, const Json&) {
  // Every frame of that session loses its context until its document reports a new one.
  contexts_.RemoveSessions({session_id});
  for (const CefRefPtr<FrameImpl>& frame : frames_.All()) {
    if (frame->session_id() == session_id) frame->set_context_id(0);
  }
}

void BrowserImpl::OnConsoleApiCalled(const std::string&, const Json& params) {
  std::string type = GetString(params, "type");
  // endGroup and clear carry no message.
  if (type == "endGroup" || type == "clear") return;
  const Json& frames = GetArray(GetObject(params, "stackTrace"), "callFrames");
  std::string source;
  int line = 0;
  // Source and line come from the top stack frame, turning the protocol's 0-based line into a
  // 1-based one; without a stack they stay empty and 0.
  if (!frames.empty()) {
    source = GetString(frames[0], "url");
    line = static_cast<int>(GetInt(frames[0], "lineNumber")) + 1;
  }
  ReportConsole(FormatConsoleMessage(GetArray(params, "args")), source, line);
}

void BrowserImpl::OnExceptionThrown(const std::string&, const Json& params) {
  const Json& details = GetObject(params, "exceptionDetails");
  std::string message = GetString(details, "text", "Uncaught");
  const Json* exception = Member(details, "exception");
  // The exception's first description line is used, or its console text when there is no
  // description.
  if (exception && exception->is_object()) {
    std::string description = GetString(*exception, "description");
    message += " " + (description.empty() ? ConsoleText(*exception) : FirstLine(description));
  }
  ReportConsole(message, GetString(details, "url"),
                static_cast<int>(GetInt(details, "lineNumber")) + 1);
}

void BrowserImpl::OnTargetCrashed(const std::string& session_id, const Json&) {
  // Only the page's own crash is reported; crashes of iframe sessions are not.
  if (session_id != session_id_) return;
  LOG(ERROR) << "browser " << id_ << ": the page's process crashed";
  if (auto request = client_ ? client_->GetRequestHandler() : nullptr) {
    request->OnRenderProcessTerminated(this, TS_PROCESS_CRASHED);
  }
}

void BrowserImpl::OnFrameNavigated(const std::string& session_id, const Json& frame_json) {
  const std::string devtools_id = GetString(frame_json, "id");
  // An iframe target's own frame has a parent too, in another session.
  const bool is_main = !Member(frame_json, "parentId") && session_id == session_id_;
  FrameImpl* frame = nullptr;
  if (is_main) {
    frame = frames_.main();
    if (!frame) return;
    // The main frame keeps its CefFrame but takes the new id, and the loads of the old id are
    // forgotten.
    if (frame->devtools_id() != devtools_id) {
      loads_.ForgetFrame(frame->devtools_id());
      frames_.Rename(frame, devtools_id);
    }
  } else {
    frame = FrameFor(devtools_id, Create::kIfMissing, session_id);
    if (!frame) return;
    if (FrameImpl* parent = FrameFor(GetString(frame_json, "parentId"), Create::kNo); parent && parent != frame) {
      frame->set_parent(parent);
    }
  }
  // An error page reports the address that failed, not its own; otherwise the fragment is appended
  // to the URL.
  std::string url = GetString(frame_json, "unreachableUrl");
  if (url.empty()) url = GetString(frame_json, "url") + GetString(frame_json, "urlFragment");
  frame->set_url(url);
  frame->set_name(GetString(frame_json, "name"));
  if (is_main) {
    // A new main document resets the title, so the next title report is delivered even if it is
    // unchanged.
    has_document_ = url != "about:blank";
    has_title_ = false;
    RequestHistory();
  }
  CefRefPtr<FrameImpl> keep = frame;
  if (auto display = client_ ? client_->GetDisplayHandler() : nullptr) {
    display->OnAddressChange(this, keep.get(), url);
  }
  if (auto load = client_ ? client_->GetLoadHandler() : nullptr) {
    load->OnLoadStart(this, keep.get());
  }
}

void BrowserImpl::OnLoading(const std::string& devtools_frame_id, Loading state) {
  const bool loading = state == Loading::kStarted;
  FrameImpl* frame = FrameFor(devtools_frame_id, Create::kNo);
  if (!frame) return;
  CefRefPtr<FrameImpl> keep = frame;
  CefRefPtr<CefLoadHandler> load = client_ ? client_->GetLoadHandler() : nullptr;
  // OnLoadEnd runs for every frame that stops loading, with the status of its document response as
  // recorded by loads_.
  if (!loading && load) {
    load->OnLoadEnd(this, keep.get(), loads_.StatusOf(devtools_frame_id));
  }
  // The loading state only changes for the main frame, and only when it differs from the last
  // state reported.
  if (!keep->IsMain() || loading == loading_ || !live()) return;
  loading_ = loading;
  if (load) load->OnLoadingStateChange(this, loading, can_go_back_, can_go_forward_);
}

void BrowserImpl::ReportLoadError(const std::string& devtools_frame_id,
                                  const std::string& error_text, const std::string& url,
                                  const std::string& request_id) {
  if (!live()) return;
  // loads_.FirstReport lets each request's error through only once, so a navigate reply and a
  // Network.loadingFailed for the same request are not both reported.
  if (!loads_.FirstReport(request_id)) return;
  // A frame that is not known yet is created, so the error can still name it.
  FrameImpl* frame = FrameFor(devtools_frame_id, Create::kIfMissing);
  if (!frame) return;
  CefRefPtr<FrameImpl> keep = frame;
  if (auto load = client_ ? client_->GetLoadHandler() : nullptr) {
    load->OnLoadError(this, keep.get(), NetErrorCode(error_text), NetErrorName(error_text), url);
  }
}

void BrowserImpl::ReportConsole(const std::string& message, const std::string& source, int line) {
  if (!live()) return;
  bool handled = false;
  if (auto display = client_ ? client_->GetDisplayHandler() : nullptr) {
    handled = display->OnConsoleMessage(this, message, source, line);
  }
  // Logged only when no display handler took the message and logging is enabled.
  if (!handled && engine_->logging_enabled()) {
    LOG(INFO) << "console: \"" << message << "\", source: " << source << " (" << line << ")";
  }
}

void BrowserImpl::OnBindingCalled(const std::string& session_id, const Json& params) {
  if (GetString(params, "name") != kPageAgentBinding) return;
  const std::string payload = GetString(params, "payload");
  // Parsed without exceptions: a payload that is not JSON, or not an object, is ignored.
  Json report = Json::parse(payload, nullptr, false);
  if (report.is_discarded() || !report.is_object()) return;
  const std::string type = GetString(report, "t");
  const std::string value = GetString(report, "v");
  if (type == "cursor") {
    OnCursorReport(session_id, static_cast<int>(GetInt(params, "executionContextId")), value);
  } else if (type == "title") {
    // The browser's title is its main document's.
    const std::string frame_id =
        contexts_.FrameOf(session_id, static_cast<int>(GetInt(params, "executionContextId")));
    FrameImpl* frame = frame_id.empty() ? nullptr : FrameFor(frame_id, Create::kNo);
    if (frame && frame->IsMain()) OnTitleReport(value);
  } else if (type == "focus") {
    OnFocusReport(session_id, static_cast<int>(GetInt(params, "executionContextId")), value);
  }
}

void BrowserImpl::OnFocusReport(const std::string& session_id, int context_id,
                                const std::string& kind) {
  // Focus is only passed on to the relay; without one it is ignored.
  if (!relay_) return;
  const std::string frame_id = contexts_.FrameOf(session_id, context_id);
  FrameImpl* frame = frame_id.empty() ? nullptr : FrameFor(frame_id, Create::kNo);
  if (!frame) return;
  // Any kind other than editable or element counts as no focused node.
  FocusedNodeKind node = kind == "editable"  ? FocusedNodeKind::kEditable
                         : kind == "element" ? FocusedNodeKind::kNotEditable
                                             : FocusedNodeKind::kNone;
  relay_->FocusChanged(frame->GetIdentifier(), node);
}

// PageRelay's frame lookup, answered by the frame table.
PageRelay::Frame BrowserImpl::ResolveFrame(const std::string& session,
                                           const std::string& devtools_frame_id,
                                           const std::string& url, bool is_top) {
  return frames_.Resolve(session, devtools_frame_id, url, is_top);
}

void BrowserImpl::PostToUi(std::function<void()> task) { engine_->PostUi(std::move(task)); }

void BrowserImpl::RunScript(int64_t frame_id, const std::string& code, const std::string& url,
                            int line) {
  // An unknown frame id, or a browser that is not live, drops the script; Execute runs it on the
  // UI thread.
  CefRefPtr<FrameImpl> frame = frames_.ById(frame_id);
  if (!frame || !live()) return;
  Execute(frame.get(), code, url, line);
}

void BrowserImpl::OnProcessMessage(CefRefPtr<CefProcessMessage> message) {
  // Relay messages reach the client as if they came from a renderer process.
  if (!live() || !client_) return;
  client_->OnProcessMessageReceived(this, PID_RENDERER, message);
}

void BrowserImpl::OnTitleReport(const std::string& title) {
  const std::string url = frames_.main() ? frames_.main()->url() : std::string();
  // An untitled document shows its address; the initial blank page shows
  // nothing.
  if (title.empty() && (url.empty() || url == "about:blank")) return;
  std::string shown = title.empty() ? url : title;
  // A title equal to the one last shown is not delivered again.
  if (has_title_ && shown == last_title_) return;
  has_title_ = true;
  last_title_ = shown;
  if (auto display = client_ ? client_->GetDisplayHandler() : nullptr) {
    display->OnTitleChange(this, shown);
  }
}

void BrowserImpl::OnCursorReport(const std::string& session_id, int context_id,
                                 const std::string& css) {
  std::pair<std::string, int> document{session_id, context_id};
  // The report belongs to one document, keyed by session and context. When another document starts
  // reporting, the old one is told to reset its cursor, so that it reports again when it is next
  // used.
  if (document != cursor_document_) {
    if (!cursor_document_.first.empty()) {
      // Gone documents (and sessions) answer with an error: nothing to reset.
      SendToSession(cursor_document_.first, "Runtime.evaluate",
                    {{"expression", kPageAgentCursorReset},
                     {"contextId", cursor_document_.second}},
                    [](const Json&, const std::string&) {});
    }
    cursor_document_ = document;
  }
  cef_cursor_type_t type = CursorTypeForCss(css);
  // Only a change of cursor type reaches the render handler.
  if (cursor_known_ && type == cursor_) return;
  cursor_known_ = true;
  cursor_ = type;
  if (auto render = client_ ? client_->GetRenderHandler() : nullptr) {
    render->OnCursorChange(this, cef_internal::CursorHandleForType(type), type, CefCursorInfo());
  }
}

void BrowserImpl::OnDialog(const std::string& session_id, const Json& params) {
  const std::string type = GetString(params, "type");
  const std::string message = GetString(params, "message");
  // Answered on the session that reported it (the page's, so far, even for
  // dialogs of out-of-process iframes).
  CefRefPtr<DialogCallback> callback = new DialogCallback(engine_->sender(), session_id);
  CefRefPtr<CefJSDialogHandler> handler = client_ ? client_->GetJSDialogHandler() : nullptr;
  // A beforeunload dialog the handler does not take is accepted, so the page unloads.
  if (type == "beforeunload") {
    if (handler && handler->OnBeforeUnloadDialog(this, message, false, callback.get())) return;
    if (callback->Claim()) {
      SendToSession(session_id, "Page.handleJavaScriptDialog", {{"accept", true}});
    }
    return;
  }
  cef_jsdialog_type_t dialog_type = type == "confirm" ? JSDIALOGTYPE_CONFIRM
                                    : type == "prompt" ? JSDIALOGTYPE_PROMPT
                                                       : JSDIALOGTYPE_ALERT;
  bool suppress = false;
  bool kept_open = false;
  if (handler) {
    kept_open = handler->OnJSDialog(this, OriginOf(GetString(params, "url")), CefString(),
                                    dialog_type, message, GetString(params, "defaultPrompt"),
                                    callback.get(), suppress);
  }
  // The application keeps the dialog and answers later through the callback; a handler that
  // suppresses it, or no handler at all, leads to a dismissal.
  if (kept_open && !suppress) return;
  // Suppressed, or not handled: windowless browsers show no dialogs.
  if (callback->Claim()) {
    SendToSession(session_id, "Page.handleJavaScriptDialog", {{"accept", false}});
  }
}

void BrowserImpl::OnWindowOpen(const std::string&, const Json& params) {
  const std::string url = GetString(params, "url");
  CefRefPtr<CefLifeSpanHandler> life = client_ ? client_->GetLifeSpanHandler() : nullptr;
  bool cancelled = false;
  if (life) {
    CefPopupFeatures features;
    // Only key=value entries count, with values read by atoi, so a value that is not a number
    // becomes 0.
    for (const Json& feature : GetArray(params, "windowFeatures")) {
      if (!feature.is_string()) continue;
      const std::string& f = feature.get_ref<const std::string&>();
      size_t eq = f.find('=');
      if (eq == std::string::npos) continue;
      std::string key = f.substr(0, eq);
      int value = std::atoi(f.c_str() + eq + 1);
      if (key == "left" || key == "screenx") features.x = value, features.xSet = 1;
      if (key == "top" || key == "screeny") features.y = value, features.ySet = 1;
      if (key == "width") features.width = value, features.widthSet = 1;
      if (key == "height") features.height = value, features.heightSet = 1;
    }
    CefWindowInfo window_info;
    CefRefPtr<CefClient> client = client_;
    CefBrowserSettings settings;
    bool no_javascript_access = false;
    // Features mean a popup; a window.open call without any is treated as a new foreground tab.
    cef_window_open_disposition_t disposition =
        GetArray(params, "windowFeatures").empty() ? WOD_NEW_FOREGROUND_TAB : WOD_NEW_POPUP;
    cancelled = life->OnBeforePopup(this, frames_.main(), url, GetString(params, "windowName"),
                                    disposition, GetBool(params, "userGesture"), features,
                                    window_info, client, settings, &no_javascript_access);
  }
  // The popup is never opened, whatever OnBeforePopup sets in window_info, client or settings; the
  // log line is written only when the handler did not cancel it.
  if (!cancelled) {
    LOG(INFO) << "popup to " << url << " not opened: windowless browsers open no popups";
  }
}

}  // namespace cef_engine
