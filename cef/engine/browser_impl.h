// One windowless browser over one DevTools page target, and its frames.
// UI-thread objects (host methods called elsewhere are posted there).
#ifndef CEF_ENGINE_BROWSER_IMPL_H_
#define CEF_ENGINE_BROWSER_IMPL_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "cef/engine/bitmap.h"
#include "cef/engine/browser_render_child.h"
#include "cef/engine/document_loads.h"
#include "cef/engine/frame_impl.h"
#include "cef/engine/frame_table.h"
#include "cef/engine/input_events.h"
#include "cef/engine/json_util.h"
#include "cef/engine/page_relay.h"
#include "cef/engine/render_process_host.h"
#include "cef/engine/script_contexts.h"
#include "cef/engine/session_tree.h"
#include "cef/include/cef_browser.h"
#include "cef/include/cef_client.h"

namespace cef_engine {

class BrowserImpl;
class Engine;

class BrowserImpl : public CefBrowser, public CefBrowserHost, private PageRelay::Delegate {
 public:
  enum class State { kCreating, kLive, kClosing, kClosed };

  BrowserImpl(Engine* engine, int id, CefRefPtr<CefClient> client, bool transparent,
              const CefBrowserSettings& settings, const std::string& url);
  ~BrowserImpl() override;

  // Engine side, UI thread.
  void StartCreation();
  // An event of one of the browser's sessions (session_id: the page's or
  // an out-of-process iframe's).
  void HandleEvent(const std::string& session_id, const std::string& method, const Json& params);
  // The target went away (closed, or the engine lost it).
  void OnTargetGone();
  // Delivers OnBeforeClose (once) and lets go of the client.
  void Finish();
  void DeliverPaint();
  // Asks a close again while the engine has not confirmed it, and
  // finishes a close the engine never confirmed.
  void CheckCloseDeadline(std::chrono::steady_clock::time_point now);
  // CefShutdown: close, or (not yet created) give up quietly.
  void CloseForShutdown();
  // The link to the render child of that generation has ended: a new
  // child starts at once, so that the next document has one.
  void OnRenderProcessLost(int generation);

  State state() const { return state_; }
  const std::string& target_id() const { return target_id_; }
  const std::string& session_id() const { return session_id_; }
  // For tests: how many frames' document statuses are remembered (one at
  // most per frame the browser has).
  size_t remembered_document_statuses() const { return loads_.remembered_statuses(); }
  // Any thread: the frame with that DevTools id, else the main frame; null
  // once the browser has closed.
  CefRefPtr<CefFrame> FrameForRequest(const std::string& devtools_id);

  // Used by FrameImpl.
  void Navigate(FrameImpl* frame, const std::string& url);
  void Execute(FrameImpl* frame, const std::string& code, const std::string& script_url,
               int start_line);

  // CefBrowser.
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override { return can_go_back_; }
  void GoBack() override { GoInHistory(-1); }
  bool CanGoForward() override { return can_go_forward_; }
  void GoForward() override { GoInHistory(1); }
  bool IsLoading() override { return loading_; }
  void Reload() override;
  void ReloadIgnoreCache() override;
  void StopLoad() override;
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && that->GetIdentifier() == id_;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return has_document_; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
  size_t GetFrameCount() override { return frames_.size(); }
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override;

  // CefBrowserHost.
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override;
  void SetFocus(bool focus) override { SendFocusEvent(focus); }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  double GetZoomLevel() override { return zoom_level_; }
  void SetZoomLevel(double zoomLevel) override;
  bool IsWindowRenderingDisabled() override { return true; }
  void WasResized() override;
  void WasHidden(bool hidden) override;
  void NotifyScreenInfoChanged() override;
  void Invalidate(PaintElementType type) override;
  void SendKeyEvent(const CefKeyEvent& event) override;
  void SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type, bool mouseUp,
                           int clickCount) override;
  void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override;
  void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override;
  void SendFocusEvent(bool setFocus) override;
  void SendCaptureLostEvent() override;

 private:
  // Runs task on the UI thread: now when called there, else posted.
  bool OnUi(std::function<void()> task);
  bool live() const { return state_ == State::kLive; }
  bool SendToPage(std::string_view method, Json params,
                  std::function<void(const Json&, const std::string&)> callback = nullptr);
  bool SendToSession(const std::string& session_id, std::string_view method, Json params,
                     std::function<void(const Json&, const std::string&)> callback = nullptr);

  // Navigation, once the render child (when there is one) is in place.
  void SendNavigate(CefRefPtr<FrameImpl> frame, const std::string& url);
  void LaunchRenderProcess();

  // Asks the engine to close the page (again).
  void SendClose(std::chrono::steady_clock::time_point now);

  // The relay of a browser of engine, when the engine starts render
  // children and the page may run script.
  std::shared_ptr<PageRelay> MakeRelay(bool javascript_disabled);

  // PageRelay::Delegate.
  PageRelay::Frame ResolveFrame(const std::string& session, const std::string& devtools_frame_id,
                                const std::string& url, bool is_top) override;
  void PostToUi(std::function<void()> task) override;
  void RunScript(int64_t frame_id, const std::string& code, const std::string& url,
                 int line) override;
  void OnProcessMessage(CefRefPtr<CefProcessMessage> message) override;
  // A focus report of the document with context_id in session_id.
  void OnFocusReport(const std::string& session_id, int context_id, const std::string& kind);

  // Creation steps.
  void OnTargetCreated(const Json& result, const std::string& error);
  void OnAttached(const Json& result, const std::string& error);
  void SetUpSession();
  // What every session of the browser gets before its documents run: the
  // domains the events come from, the document script, and the automatic
  // attachment of the out-of-process iframes inside it.
  void SetUpFrameSession(const std::string& session_id);
  // An out-of-process iframe's target was attached below parent_session /
  // a child session ended.
  void OnChildAttached(const std::string& parent_session, const Json& params);
  void OnChildDetached(const Json& params);
  void ForgetSessions();
  // The set-up has reached the page: the browser is announced.
  void Announce();
  void Abandon(const std::string& why);

  // Geometry and zoom.
  void ReadGeometry();
  enum class Geometry { kKeep, kReread };
  void ScheduleMetricsUpdate(Geometry geometry);
  void ApplyMetrics();
  double zoom_factor() const;
  // Asks the engine for every frame it paints; the frame pipeline keeps
  // the browser's rate.
  void StartScreencast();

  // Events, routed by method through a table to a handler each (UI
  // thread).
  using EventHandler = void (BrowserImpl::*)(const std::string& session_id, const Json& params);
  static const std::unordered_map<std::string_view, EventHandler>& EventHandlers();
  void OnFrameNavigatedEvent(const std::string& session_id, const Json& params);
  void OnNavigatedWithinDocument(const std::string& session_id, const Json& params);
  void OnFrameAttached(const std::string& session_id, const Json& params);
  void OnFrameDetached(const std::string& session_id, const Json& params);
  void OnFrameStartedLoading(const std::string& session_id, const Json& params);
  void OnFrameStoppedLoading(const std::string& session_id, const Json& params);
  void OnRequestWillBeSent(const std::string& session_id, const Json& params);
  void OnResponseReceived(const std::string& session_id, const Json& params);
  void OnLoadingFinished(const std::string& session_id, const Json& params);
  void OnLoadingFailed(const std::string& session_id, const Json& params);
  void OnContextCreated(const std::string& session_id, const Json& params);
  void OnContextDestroyed(const std::string& session_id, const Json& params);
  void OnContextsCleared(const std::string& session_id, const Json& params);
  void OnConsoleApiCalled(const std::string& session_id, const Json& params);
  void OnExceptionThrown(const std::string& session_id, const Json& params);
  void OnTargetCrashed(const std::string& session_id, const Json& params);

  // The frame with a DevTools id; with Create::kIfMissing, a new one (a
  // child of the main frame until told otherwise) rendered by session_id
  // (empty: the page's session).
  enum class Create { kNo, kIfMissing };
  FrameImpl* FrameFor(const std::string& devtools_id, Create create,
                      const std::string& session_id = std::string());
  // Invalidates and forgets every frame (the browser has closed).
  void DropFrames();
  void RemoveFrame(FrameImpl* frame);
  // The out-of-process iframe that session renders, when frame is it.
  bool IsSessionRoot(const FrameImpl* frame) const;
  void OnFrameNavigated(const std::string& session_id, const Json& frame);
  enum class Loading { kStarted, kStopped };
  void OnLoading(const std::string& devtools_frame_id, Loading state);
  void RequestHistory();
  void ReportLoadError(const std::string& devtools_frame_id, const std::string& error_text,
                       const std::string& url, const std::string& request_id);
  void ReportConsole(const std::string& message, const std::string& source, int line);
  void OnBindingCalled(const std::string& session_id, const Json& params);
  void OnTitleReport(const std::string& title);
  // A cursor report of the document with context_id in session_id.
  void OnCursorReport(const std::string& session_id, int context_id, const std::string& css);
  void OnDialog(const std::string& session_id, const Json& params);
  void OnWindowOpen(const std::string& session_id, const Json& params);
  void GoInHistory(int offset);

  Engine* const engine_;
  const int id_;
  CefRefPtr<CefClient> client_;
  const bool transparent_;
  const int frame_rate_;  // OnPaint calls a second at most
  const bool javascript_disabled_;
  std::string initial_url_;
  State state_ = State::kCreating;
  // OnAfterCreated has run; events before it wait in early_events_.
  bool announced_ = false;
  struct EarlyEvent {
    std::string session_id;
    std::string method;
    Json params;
  };
  std::vector<EarlyEvent> early_events_;
  bool close_requested_ = false;
  std::chrono::steady_clock::time_point close_deadline_;
  std::chrono::steady_clock::time_point close_retry_at_;

  std::string target_id_;
  std::string session_id_;
  // The page session and those of out-of-process iframes below it.
  SessionTree sessions_;
  int window_id_ = 0;

  // Geometry: the view in view pixels, the screen's scale, the zoom.
  int view_width_ = 1;
  int view_height_ = 1;
  double screen_scale_ = 1;
  double zoom_level_ = 0;
  bool metrics_update_posted_ = false;
  bool reread_geometry_ = false;
  int window_width_ = 0;   // last window bounds sent
  int window_height_ = 0;
  Json applied_metrics_;   // last device metrics override sent

  // Between the pages' script contexts and the render child; null when
  // the engine starts no render children.
  const std::shared_ptr<PageRelay> relay_;
  // The render child; started before the first navigation, so that every
  // document the application loads has one (and the application has had
  // its say, such as the functions to bind, before it starts), and again
  // at once when it is lost.
  BrowserRenderChild render_child_;
  bool render_launch_posted_ = false;
  struct WaitingNavigation {
    CefRefPtr<FrameImpl> frame;
    std::string url;
  };
  std::vector<WaitingNavigation> waiting_navigations_;

  // Painting.
  std::shared_ptr<const Bitmap> last_frame_;
  bool full_repaint_ = false;
  bool paint_posted_ = false;
  bool hidden_ = false;
  bool screencast_started_ = false;

  // Input and what it leaves behind (held buttons, focus, ...).
  PageInput input_;

  // Page state.
  FrameTable frames_{this};
  ScriptContexts contexts_;
  DocumentLoads loads_;
  bool loading_ = false;
  bool can_go_back_ = false;
  bool can_go_forward_ = false;
  bool has_document_ = false;
  bool has_title_ = false;
  std::string last_title_;
  cef_cursor_type_t cursor_ = CT_POINTER;
  bool cursor_known_ = false;
  // The document that reported the cursor last.
  std::pair<std::string, int> cursor_document_;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_BROWSER_IMPL_H_
