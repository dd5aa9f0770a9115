/*
 * Implements a scripted browser engine behind the CEF API front, for tests. StartEngine creates a
 * ScriptedEngine, publishes it in g_engine and wraps it in a ScriptedBackend, whose DoWork drains
 * the engine's task queue on the UI thread. Test code calls the engine's scripting methods (Paint,
 * LoadStart, JSDialog and the like) from its own thread. Each of these finds the browser and posts
 * a task, so the application's handlers run only when RunPending next runs. Application calls on
 * browsers and frames are recorded as Call values, which tests read with calls or TakeCalls.
 * Browsers end in FinishBrowser, which fires OnBeforeClose and drops the client; after that,
 * events posted for the browser are skipped.
 */
#include "cef/testing/scripted_engine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>
#include <utility>

#include "cef/common/command_line.h"
#include "cef/common/cookie_manager.h"
#include "cef/common/cursor.h"
#include "cef/common/engine_backend.h"
#include "cef/common/io_thread.h"
#include "cef/common/list_value.h"
#include "cef/common/request_impl.h"
#include "cef/include/cef_cookie.h"
#include "cef/include/cef_task.h"
#include "ipc/base/logging.h"

namespace cef_testing {
namespace {

// Set by CefInitialize and cleared by CefShutdown on the UI thread, read
// anywhere.
std::atomic<ScriptedEngine*> g_engine{nullptr};
// Returned by RunEngineChildProcess for every child process type and set through
// SetChildProcessExitCode.
std::atomic<int> g_child_exit_code{0};

}  // namespace

// Engine-wide state. lock guards tasks, calls, browsers, open and custom_schemes, and
// CreateBrowser also holds it while allocating an id. The cookie manager is shared without this
// lock.
struct ScriptedEngine::Internals {
  mutable std::mutex lock;
  std::deque<std::function<void()>> tasks;
  std::vector<Call> calls;
  std::map<int, CefRefPtr<BrowserImpl>> browsers;  // every browser ever created
  std::vector<int> open;                           // not yet closed, in order
  // Ids start at 1 and only grow, so 0 never names a browser and Find(0) returns null.
  int next_browser_id = 1;
  // Set by EngineLost. Once it is true, live() is false for every browser and CreateBrowser
  // refuses new ones.
  std::atomic<bool> engine_lost{false};
  CefRefPtr<cef_internal::CookieManagerImpl> cookies = new cef_internal::CookieManagerImpl();
  std::vector<std::u16string> custom_schemes;
};

// A frame's identity is fixed; its URL and validity may change on the UI
// thread while other threads read them.
class FrameImpl : public CefFrame {
 public:
  FrameImpl(ScriptedEngine::BrowserImpl* browser, int64_t id, bool is_main, std::string name,
            std::string url);

  void Invalidate() { valid_ = false; }
  void SetURL(const std::string& url) {
    std::lock_guard<std::mutex> hold(lock_);
    url_ = url;
  }

  bool IsValid() override { return valid_; }
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return is_main_; }
  // The main frame always reports itself focused, which matches GetFocusedFrame returning the main
  // frame.
  bool IsFocused() override { return is_main_; }
  CefString GetName() override { return name_; }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override {
    std::lock_guard<std::mutex> hold(lock_);
    return url_;
  }
  CefRefPtr<CefBrowser> GetBrowser() override;

 private:
  // A strong reference, so a frame keeps its browser alive even after the browser has dropped the
  // frame.
  const CefRefPtr<ScriptedEngine::BrowserImpl> browser_;
  const int64_t id_;
  const bool is_main_;
  const std::string name_;
  // Cleared by Invalidate when the frame is removed or its browser finishes, and never set back.
  std::atomic<bool> valid_{true};
  std::mutex lock_;  // guards url_
  std::string url_;

  IMPLEMENT_REFCOUNTING(FrameImpl);
};

namespace {
std::atomic<int64_t> g_next_frame_id{1};
}

// A scripted browser. The test's thread (scripting) and the UI thread (the
// application, the delivery of scripted events) both use it, so its
// changing state is under lock_. Callbacks into the application are made
// without the lock held.
class ScriptedEngine::BrowserImpl : public CefBrowser, public CefBrowserHost {
 public:
  BrowserImpl(ScriptedEngine* engine, int id, CefRefPtr<CefClient> client)
      : engine_(engine), id_(id), client_(client) {}

  // Engine side (UI thread).
  void CreateMainFrame() {
    // Frame ids come from one process-wide counter that starts at 1. This leaves 0 free to mean
    // the main frame in FindFrame and "no frame" in AddFrame.
    CefRefPtr<FrameImpl> frame = new FrameImpl(this, g_next_frame_id++, true, "", "");
    std::lock_guard<std::mutex> hold(lock_);
    main_frame_ = frame;
    frames_[frame->GetIdentifier()] = frame;
  }
  void ReadViewRect() {
    CefRefPtr<CefClient> client = GetClient();
    CefRefPtr<CefRenderHandler> render = client ? client->GetRenderHandler() : nullptr;
    // Without a render handler, the view rect keeps its last value, initially 1x1 at the origin.
    if (!render) return;
    CefRect rect;
    // An empty rect from the handler is ignored, so a handler that reports 0x0 leaves the previous
    // size in place.
    if (render->GetViewRect(this, rect) && !rect.IsEmpty()) {
      std::lock_guard<std::mutex> hold(lock_);
      view_rect_ = rect;
    }
    CefScreenInfo info;
    render->GetScreenInfo(this, info);
  }
  void Finish() {
    // exchange lets only the first caller proceed; every later call returns at once, so
    // OnBeforeClose fires once per browser.
    if (closed_.exchange(true)) return;
    CefRefPtr<CefClient> client = GetClient();
    // OnBeforeClose runs while GetClient and the frames still answer, and without lock_ held, so
    // the handler may call back into the browser.
    if (CefRefPtr<CefLifeSpanHandler> life = client ? client->GetLifeSpanHandler() : nullptr) {
      life->OnBeforeClose(this);
    }
    std::map<int64_t, CefRefPtr<FrameImpl>> frames;  // released outside the lock
    CefRefPtr<FrameImpl> main_frame;
    {
      std::lock_guard<std::mutex> hold(lock_);
      frames.swap(frames_);
      main_frame.swap(main_frame_);
      client_ = nullptr;  // the last reference is the local one
    }
    // Frames are invalidated after the swap, so a frame the application still holds reports
    // IsValid false while FindFrame already finds nothing.
    for (auto& [fid, frame] : frames) frame->Invalidate();
    frames.clear();
    main_frame = nullptr;
    // The engine's release of the client, here on the UI thread.
    client = nullptr;
  }
  bool closed() const { return closed_; }
  // Set by BrowserClosed before the posted finish runs, so live() turns false at once; closed_
  // changes only in Finish.
  void MarkClosing() { closing_ = true; }
  CefRect view_rect() const {
    std::lock_guard<std::mutex> hold(lock_);
    return view_rect_;
  }
  int64_t main_frame_id() const {
    std::lock_guard<std::mutex> hold(lock_);
    return main_frame_ ? main_frame_->GetIdentifier() : 0;
  }
  CefRefPtr<FrameImpl> FindFrame(int64_t frame_id) const {
    std::lock_guard<std::mutex> hold(lock_);
    // Id 0 stands for the main frame, which is null before CreateMainFrame has run and after
    // Finish.
    if (frame_id == 0) return main_frame_;
    auto it = frames_.find(frame_id);
    return it == frames_.end() ? nullptr : it->second;
  }
  int64_t AddFrame(const std::string& name, const std::string& url) {
    CefRefPtr<FrameImpl> frame = new FrameImpl(this, g_next_frame_id++, false, name, url);
    std::lock_guard<std::mutex> hold(lock_);
    // Checked under lock_ after the frame is built. closed_ is set before Finish swaps frames_
    // out, so once Finish has begun, a new frame is discarded and 0 is returned.
    if (closed_) return 0;
    frames_[frame->GetIdentifier()] = frame;
    return frame->GetIdentifier();
  }
  void RemoveFrame(int64_t frame_id) {
    CefRefPtr<FrameImpl> removed;  // released outside the lock
    {
      std::lock_guard<std::mutex> hold(lock_);
      auto it = frames_.find(frame_id);
      // Unknown ids and the main frame are left alone, so the main frame goes away only through
      // Finish.
      if (it == frames_.end() || it->second == main_frame_) return;
      removed = it->second;
      frames_.erase(it);
    }
    removed->Invalidate();
  }
  void StorePaint(const std::vector<uint8_t>& pixels, int width, int height) {
    std::lock_guard<std::mutex> hold(lock_);
    // Kept so that Invalidate can repaint from the last full view frame. Only the task in Paint
    // stores here, and only for PET_VIEW paints.
    last_pixels_ = pixels;
    last_width_ = width;
    last_height_ = height;
  }
  void SetLoading(bool loading, bool can_go_back, bool can_go_forward) {
    std::lock_guard<std::mutex> hold(lock_);
    loading_ = loading;
    can_go_back_ = can_go_back;
    can_go_forward_ = can_go_forward;
  }
  void SetHistory(bool can_go_back, bool can_go_forward) {
    std::lock_guard<std::mutex> hold(lock_);
    can_go_back_ = can_go_back;
    can_go_forward_ = can_go_forward;
  }
  void SetHasDocument(bool has_document) {
    std::lock_guard<std::mutex> hold(lock_);
    has_document_ = has_document;
  }
  ScriptedEngine* engine() const { return engine_; }
  // False once the browser has finished, while a close is pending, or after EngineLost. Zoom,
  // resize and invalidate requests use it to decide whether to act.
  bool live() const { return !closed_ && !closing_ && !engine_->internals().engine_lost; }

  // CefBrowser.
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool CanGoBack() override {
    std::lock_guard<std::mutex> hold(lock_);
    return can_go_back_;
  }
  void GoBack() override { Simple(Call::kGoBack); }
  bool CanGoForward() override {
    std::lock_guard<std::mutex> hold(lock_);
    return can_go_forward_;
  }
  void GoForward() override { Simple(Call::kGoForward); }
  bool IsLoading() override {
    std::lock_guard<std::mutex> hold(lock_);
    return loading_;
  }
  void Reload() override { Simple(Call::kReload); }
  void ReloadIgnoreCache() override { Simple(Call::kReload); }
  void StopLoad() override { Simple(Call::kStopLoad); }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that && that->GetIdentifier() == id_;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override {
    std::lock_guard<std::mutex> hold(lock_);
    return has_document_;
  }
  // Both return the main frame through FindFrame(0).
  CefRefPtr<CefFrame> GetMainFrame() override { return FindFrame(0).get(); }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return FindFrame(0).get(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override {
    // Unlike FindFrame, identifier 0 gives null here, so the main frame is reached by its real id
    // or through GetMainFrame.
    if (identifier == 0) return nullptr;
    return FindFrame(identifier).get();
  }
  size_t GetFrameCount() override {
    std::lock_guard<std::mutex> hold(lock_);
    return frames_.size();
  }
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override {
    identifiers.clear();
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [fid, frame] : frames_) identifiers.push_back(fid);
  }

  // CefBrowserHost.
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override {
    Call call{Call::kCloseBrowser};
    call.flag = force_close;
    Record(call);
    // Every call is recorded, repeats included. closing_.exchange lets only the first close of an
    // open browser post FinishBrowser, and force_close takes the same path either way.
    if (closed_ || closing_.exchange(true)) return;
    CefRefPtr<BrowserImpl> self = this;
    // self keeps the browser referenced until the task runs on the UI thread.
    engine_->Post([self] { self->engine_->FinishBrowser(self->id_); });
  }
  void SetFocus(bool focus) override {
    Call call{Call::kSetFocus};
    call.flag = focus;
    Record(call);
  }
  CefRefPtr<CefClient> GetClient() override {
    std::lock_guard<std::mutex> hold(lock_);
    return client_;
  }
  double GetZoomLevel() override {
    std::lock_guard<std::mutex> hold(lock_);
    return zoom_level_;
  }
  void SetZoomLevel(double zoomLevel) override {
    Call call{Call::kZoom};
    call.zoom_level = zoomLevel;
    Record(call);
    // The request is recorded even when it is dropped; the stored level changes only while the
    // browser is live.
    if (!live()) return;
    std::lock_guard<std::mutex> hold(lock_);
    zoom_level_ = zoomLevel;
  }
  bool IsWindowRenderingDisabled() override { return true; }
  void WasResized() override {
    Simple(Call::kWasResized);
    if (!live()) return;
    CefRefPtr<BrowserImpl> self = this;
    // The view rect is read again on the UI thread in the next round, and the read is skipped if
    // the browser finished in between.
    engine_->Post([self] {
      if (!self->closed_) self->ReadViewRect();
    });
  }
  void WasHidden(bool hidden) override {
    Call call{Call::kWasHidden};
    call.flag = hidden;
    Record(call);
  }
  void NotifyScreenInfoChanged() override { Simple(Call::kNotifyScreenInfoChanged); }
  void Invalidate(PaintElementType type) override {
    Call call{Call::kInvalidate};
    call.paint_type = type;
    Record(call);
    // Only a view invalidation on a live browser repaints, and only once at least one view paint
    // has been stored; popup invalidations are just recorded.
    if (!live() || type != PET_VIEW) return;
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (last_pixels_.empty()) return;
      // Copied so the repaint owns its pixels. For example, a stored 800x600 frame is posted as
      // the single dirty rect (0,0,800,600) and reaches OnPaint in the next round.
      pixels = last_pixels_;
      width = last_width_;
      height = last_height_;
    }
    // Like the real engine: the whole view again, from the last frame.
    engine_->Paint(id_, PET_VIEW, {CefRect(0, 0, width, height)}, std::move(pixels), width,
                   height);
  }
  void SendKeyEvent(const CefKeyEvent& event) override {
    Call call{Call::kKey};
    call.key = event;
    Record(call);
  }
  void SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type, bool mouseUp,
                           int clickCount) override {
    Call call{Call::kMouseClick};
    call.mouse = event;
    call.button = type;
    call.mouse_up = mouseUp;
    call.click_count = clickCount;
    Record(call);
  }
  void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override {
    Call call{Call::kMouseMove};
    call.mouse = event;
    call.mouse_leave = mouseLeave;
    Record(call);
  }
  void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override {
    Call call{Call::kMouseWheel};
    call.mouse = event;
    call.delta_x = deltaX;
    call.delta_y = deltaY;
    Record(call);
  }
  void SendFocusEvent(bool setFocus) override {
    Call call{Call::kFocus};
    call.flag = setFocus;
    Record(call);
  }
  void SendCaptureLostEvent() override { Simple(Call::kCaptureLost); }

  // Stamps the browser id so that calls from different browsers can be told apart in the one
  // shared list.
  void Record(Call call) {
    call.browser_id = id_;
    engine_->Record(std::move(call));
  }

 private:
  void Simple(Call::Type type) { Record(Call{type}); }

  ScriptedEngine* const engine_;
  const int id_;
  std::atomic<bool> closing_{false};
  std::atomic<bool> closed_{false};
  mutable std::mutex lock_;  // guards what follows
  CefRefPtr<CefClient> client_;
  CefRefPtr<FrameImpl> main_frame_;
  std::map<int64_t, CefRefPtr<FrameImpl>> frames_;
  // Starts at 1x1, so view_rect is never empty before the render handler reports a size.
  CefRect view_rect_{0, 0, 1, 1};
  double zoom_level_ = 0;
  bool loading_ = false;
  bool can_go_back_ = false;
  bool can_go_forward_ = false;
  // Like the real engine: the initial blank page is no document.
  bool has_document_ = false;
  std::vector<uint8_t> last_pixels_;
  int last_width_ = 0;
  int last_height_ = 0;

  IMPLEMENT_REFCOUNTING(BrowserImpl);

  friend class ScriptedEngine;
};

FrameImpl::FrameImpl(ScriptedEngine::BrowserImpl* browser, int64_t id, bool is_main,
                     std::string name, std::string url)
    : browser_(browser), id_(id), is_main_(is_main), name_(std::move(name)),
      url_(std::move(url)) {}

// Only recorded: navigation and load events follow only if the test scripts them.
void FrameImpl::LoadURL(const CefString& url) {
  Call call{Call::kLoadURL};
  call.frame_id = id_;
  call.url = url.ToString();
  browser_->Record(call);
}

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url,
                                  int start_line) {
  Call call{Call::kExecuteJavaScript};
  call.frame_id = id_;
  call.code = code.ToString16();
  call.url = script_url.ToString();
  call.start_line = start_line;
  browser_->Record(call);
}

CefRefPtr<CefFrame> FrameImpl::GetParent() {
  // Every subframe reports the main frame as its parent, so there is no deeper nesting; this is
  // null once the browser has finished.
  return is_main_ ? nullptr : browser_->GetMainFrame();
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_.get(); }

namespace {

class DialogCallback : public CefJSDialogCallback {
 public:
  explicit DialogCallback(std::shared_ptr<DialogOutcome> outcome) : outcome_(outcome) {}
  void Continue(bool success, const CefString& user_input) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Only the first Continue counts; later calls leave the recorded answer unchanged.
    if (outcome_->continued) return;
    outcome_->continued = true;
    outcome_->success = success;
    outcome_->user_input = user_input.ToString16();
  }

 private:
  std::mutex lock_;
  std::shared_ptr<DialogOutcome> outcome_;
  IMPLEMENT_REFCOUNTING(DialogCallback);
};

}  // namespace

// Null before StartEngine and after the backend's Stop.
ScriptedEngine* ScriptedEngine::Get() { return g_engine; }

void ScriptedEngine::SetChildProcessExitCode(int code) { g_child_exit_code = code; }

ScriptedEngine::ScriptedEngine(const CefSettings& settings, CefRefPtr<CefApp> app)
    : settings_(settings), app_(app), internals_(new Internals()) {}

ScriptedEngine::~ScriptedEngine() = default;

std::vector<CefString> ScriptedEngine::cookie_schemes() const {
  return internals_->cookies->supported_schemes();
}

std::vector<std::u16string> ScriptedEngine::custom_schemes() const {
  std::lock_guard<std::mutex> hold(internals_->lock);
  return internals_->custom_schemes;
}

std::vector<Call> ScriptedEngine::calls() const {
  std::lock_guard<std::mutex> hold(internals_->lock);
  return internals_->calls;
}

// Returns the recorded calls and leaves the list empty, so a test can check the calls of each step
// on their own.
std::vector<Call> ScriptedEngine::TakeCalls() {
  std::lock_guard<std::mutex> hold(internals_->lock);
  return std::exchange(internals_->calls, {});
}

std::vector<int> ScriptedEngine::browser_ids() const {
  std::lock_guard<std::mutex> hold(internals_->lock);
  // Only browsers not yet finished, in creation order.
  return internals_->open;
}

ScriptedEngine::BrowserImpl* ScriptedEngine::Find(int id) const {
  std::lock_guard<std::mutex> hold(internals_->lock);
  auto it = internals_->browsers.find(id);
  // The browsers map is never erased, so the pointer refers to a browser the map still holds,
  // closed or not; callers check the closed state where it matters.
  return it == internals_->browsers.end() ? nullptr : it->second.get();
}

CefRefPtr<CefBrowser> ScriptedEngine::browser(int id) const { return Find(id); }

CefRefPtr<CefClient> ScriptedEngine::client(int id) const {
  // Null for an unknown id and for a finished browser, whose client has been dropped.
  BrowserImpl* b = Find(id);
  return b ? b->GetClient() : nullptr;
}

CefRect ScriptedEngine::view_rect(int id) const {
  BrowserImpl* b = Find(id);
  return b ? b->view_rect() : CefRect();
}

int64_t ScriptedEngine::main_frame_id(int id) const {
  BrowserImpl* b = Find(id);
  return b ? b->main_frame_id() : 0;
}

int64_t ScriptedEngine::AddFrame(int id, const std::string& name, const std::string& url) {
  BrowserImpl* b = Find(id);
  return b ? b->AddFrame(name, url) : 0;
}

void ScriptedEngine::RemoveFrame(int id, int64_t frame_id) {
  if (BrowserImpl* b = Find(id)) b->RemoveFrame(frame_id);
}

void ScriptedEngine::HistoryChange(int id, bool can_go_back, bool can_go_forward) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  // Only browser state changes here, with no handler callback and no client check, so the task
  // runs even after the browser has finished.
  Post([=] { b->SetHistory(can_go_back, can_go_forward); });
}

void ScriptedEngine::DocumentChange(int id, bool has_document) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  Post([=] { b->SetHasDocument(has_document); });
}

void ScriptedEngine::Record(Call call) {
  std::lock_guard<std::mutex> hold(internals_->lock);
  internals_->calls.push_back(std::move(call));
}

// Tasks run in posting order on the next RunPending, and any thread may post.
void ScriptedEngine::Post(std::function<void()> task) {
  std::lock_guard<std::mutex> hold(internals_->lock);
  internals_->tasks.push_back(std::move(task));
}

void ScriptedEngine::RunPending() {
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard<std::mutex> hold(internals_->lock);
    // The queue is swapped out under the lock and run without it, so tasks may Post or Record.
    // Anything they post runs in the following round, not this one.
    tasks.swap(internals_->tasks);
  }
  for (auto& task : tasks) task();
}

namespace {

// Runs fn(browser, client) on the UI thread in the next round, if the
// browser is still open then.
template <typename Fn>
void PostToBrowser(ScriptedEngine* engine, CefRefPtr<CefBrowser> browser, Fn fn) {
  // A null browser, from an unknown id, posts nothing.
  if (!browser) return;
  engine->Post([browser, fn] {
    // A finished browser has no client. This is how a late event sees that the browser has closed
    // and is dropped.
    CefRefPtr<CefClient> client = browser->GetHost()->GetClient();
    if (client) fn(browser, client);
  });
}

}  // namespace

void ScriptedEngine::Paint(int id, cef_paint_element_type_t type,
                           std::vector<CefRect> dirty_rects, std::vector<uint8_t> pixels,
                           int width, int height) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  // The pixels and rects are moved into the task, so the caller's vectors are consumed.
  Post([b, type, rects = std::move(dirty_rects), px = std::move(pixels), width, height] {
    CefRefPtr<CefClient> client = b->GetClient();
    CefRefPtr<CefRenderHandler> render = client ? client->GetRenderHandler() : nullptr;
    if (!render) return;
    // Stored before OnPaint, so an Invalidate from inside the handler repaints this same frame.
    if (type == PET_VIEW) b->StorePaint(px, width, height);
    // An empty pixel vector reaches the handler as a null buffer.
    render->OnPaint(b.get(), type, rects, px.empty() ? nullptr : px.data(), width, height);
  });
}

void ScriptedEngine::AddressChange(int id, int64_t frame_id, const std::string& url) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  Post([b, frame_id, url] {
    CefRefPtr<FrameImpl> frame = b->FindFrame(frame_id);
    CefRefPtr<CefClient> client = b->GetClient();
    if (!frame || !client) return;
    // The URL changes even when there is no display handler. For example, about:blank on the main
    // frame sets HasDocument to false, any other main-frame URL sets it to true, and subframes
    // leave it alone.
    frame->SetURL(url);
    // As the real engine counts it: the blank page is no document.
    if (frame->IsMain()) b->SetHasDocument(url != "about:blank");
    if (auto display = client->GetDisplayHandler()) display->OnAddressChange(b.get(), frame.get(), url);
  });
}

void ScriptedEngine::TitleChange(int id, const std::u16string& title) {
  PostToBrowser(this, Find(id), [title](CefRefPtr<CefBrowser> b, CefRefPtr<CefClient> c) {
    if (auto display = c->GetDisplayHandler()) display->OnTitleChange(b, title);
  });
}

void ScriptedEngine::ConsoleMessage(int id, const std::u16string& message,
                                    const std::u16string& source, int line) {
  PostToBrowser(this, Find(id), [=](CefRefPtr<CefBrowser> b, CefRefPtr<CefClient> c) {
    if (auto display = c->GetDisplayHandler()) display->OnConsoleMessage(b, message, source, line);
  });
}

void ScriptedEngine::LoadingStateChange(int id, bool is_loading, bool can_go_back,
                                        bool can_go_forward) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  Post([=] {
    CefRefPtr<CefClient> c = b->GetClient();
    if (!c) return;
    // State is updated before the handler runs, so IsLoading and CanGoBack called inside
    // OnLoadingStateChange already give the new values.
    b->SetLoading(is_loading, can_go_back, can_go_forward);
    if (auto load = c->GetLoadHandler()) {
      load->OnLoadingStateChange(b.get(), is_loading, can_go_back, can_go_forward);
    }
  });
}

void ScriptedEngine::LoadStart(int id, int64_t frame_id) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  Post([=] {
    // frame_id 0 means the main frame; an unknown or removed frame drops the event.
    CefRefPtr<FrameImpl> frame = b->FindFrame(frame_id);
    CefRefPtr<CefClient> c = b->GetClient();
    if (!frame || !c) return;
    if (auto load = c->GetLoadHandler()) load->OnLoadStart(b.get(), frame.get());
  });
}

void ScriptedEngine::LoadEnd(int id, int64_t frame_id, int http_status_code) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  Post([=] {
    CefRefPtr<FrameImpl> frame = b->FindFrame(frame_id);
    CefRefPtr<CefClient> c = b->GetClient();
    if (!frame || !c) return;
    if (auto load = c->GetLoadHandler()) load->OnLoadEnd(b.get(), frame.get(), http_status_code);
  });
}

void ScriptedEngine::LoadError(int id, int64_t frame_id, cef_errorcode_t code,
                               const std::string& text, const std::string& failed_url) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  Post([=] {
    CefRefPtr<FrameImpl> frame = b->FindFrame(frame_id);
    CefRefPtr<CefClient> c = b->GetClient();
    if (!frame || !c) return;
    if (auto load = c->GetLoadHandler()) {
      load->OnLoadError(b.get(), frame.get(), code, text, failed_url);
    }
  });
}

std::shared_ptr<DialogOutcome> ScriptedEngine::JSDialog(int id, const std::string& origin_url,
                                                        cef_jsdialog_type_t type,
                                                        const std::u16string& message,
                                                        const std::u16string& default_prompt) {
  // Shared with the task. The test reads delivered, handler_returned and suppressed from it, along
  // with the answer given through the callback.
  auto outcome = std::make_shared<DialogOutcome>();
  PostToBrowser(this, Find(id), [=](CefRefPtr<CefBrowser> b, CefRefPtr<CefClient> c) {
    CefRefPtr<CefJSDialogHandler> handler = c->GetJSDialogHandler();
    if (!handler) return;
    bool suppress = false;
    CefRefPtr<DialogCallback> callback = new DialogCallback(outcome);
    bool handled = handler->OnJSDialog(b, origin_url, CefString(), type, message,
                                       default_prompt, callback.get(), suppress);
    // delivered is set only when a handler exists, and only after OnJSDialog returns. The handler
    // may answer at once through the callback or keep the callback for later.
    outcome->delivered = true;
    outcome->handler_returned = handled;
    outcome->suppressed = suppress;
  });
  return outcome;
}

std::shared_ptr<PopupOutcome> ScriptedEngine::Popup(int id, const std::string& target_url,
                                                    const std::string& frame_name,
                                                    bool user_gesture) {
  auto outcome = std::make_shared<PopupOutcome>();
  PostToBrowser(this, Find(id), [=](CefRefPtr<CefBrowser> b, CefRefPtr<CefClient> c) {
    CefRefPtr<CefLifeSpanHandler> life = c->GetLifeSpanHandler();
    if (!life) return;
    CefPopupFeatures features;
    CefWindowInfo window_info;
    // The opener's client is offered as the popup's client. No popup browser is created whatever
    // the handler does; only its return value is kept.
    CefRefPtr<CefClient> popup_client = c;
    CefBrowserSettings settings;
    bool no_javascript_access = false;
    outcome->handler_returned = life->OnBeforePopup(
        b, b->GetMainFrame(), target_url, frame_name, WOD_NEW_FOREGROUND_TAB, user_gesture,
        features, window_info, popup_client, settings, &no_javascript_access);
    outcome->delivered = true;
  });
  return outcome;
}

void ScriptedEngine::CursorChange(int id, cef_cursor_type_t type) {
  PostToBrowser(this, Find(id), [type](CefRefPtr<CefBrowser> b, CefRefPtr<CefClient> c) {
    if (auto render = c->GetRenderHandler()) {
      // The cursor handle comes from CursorHandleForType for the given type, with default cursor
      // info.
      render->OnCursorChange(b, cef_internal::CursorHandleForType(type), type, CefCursorInfo());
    }
  });
}

void ScriptedEngine::PopupShow(int id, bool show) {
  PostToBrowser(this, Find(id), [show](CefRefPtr<CefBrowser> b, CefRefPtr<CefClient> c) {
    if (auto render = c->GetRenderHandler()) render->OnPopupShow(b, show);
  });
}

void ScriptedEngine::PopupSize(int id, const CefRect& rect) {
  PostToBrowser(this, Find(id), [rect](CefRefPtr<CefBrowser> b, CefRefPtr<CefClient> c) {
    if (auto render = c->GetRenderHandler()) render->OnPopupSize(b, rect);
  });
}

void ScriptedEngine::RenderProcessTerminated(int id, cef_termination_status_t status) {
  PostToBrowser(this, Find(id), [status](CefRefPtr<CefBrowser> b, CefRefPtr<CefClient> c) {
    if (auto request = c->GetRequestHandler()) request->OnRenderProcessTerminated(b, status);
  });
}

void ScriptedEngine::FinishBrowser(int id) {
  CefRefPtr<BrowserImpl> b = Find(id);
  // Returns at once for unknown or already finished browsers. So CloseBrowser, BrowserClosed and
  // EngineLost, which all post FinishBrowser, together finish a browser only once.
  if (!b || b->closed()) return;
  {
    std::lock_guard<std::mutex> hold(internals_->lock);
    // Removed from open before Finish, so browser_ids no longer lists the browser when
    // OnBeforeClose runs.
    std::erase(internals_->open, id);
  }
  b->Finish();
}

void ScriptedEngine::BrowserClosed(int id) {
  CefRefPtr<BrowserImpl> b = Find(id);
  if (!b) return;
  // An engine-side close: live() turns false now, the browser finishes in the next round, and no
  // Call is recorded.
  b->MarkClosing();
  Post([this, id] { FinishBrowser(id); });
}

void ScriptedEngine::EngineLost() {
  LOG(ERROR) << "scripted engine lost";
  std::vector<int> open;
  {
    std::lock_guard<std::mutex> hold(internals_->lock);
    // Set under the lock so that the snapshot of open matches the flag; browsers requested later
    // are refused.
    internals_->engine_lost = true;
    open = internals_->open;
  }
  // Each open browser finishes in the next round, and engine_lost stays set from then on.
  for (int id : open) Post([this, id] { FinishBrowser(id); });
}

CefRefPtr<CefCommandLine> ScriptedEngine::LaunchChildProcess(const std::string& type) {
  // Builds the command line a child would get and lets the application edit it; nothing is
  // started.
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->SetProgram("/proc/self/exe");
  line->AppendSwitchWithValue("type", type);
  if (app_) {
    if (auto handler = app_->GetBrowserProcessHandler()) handler->OnBeforeChildProcessLaunch(line);
  }
  return line;
}

CefRefPtr<CefListValue> ScriptedEngine::RunRenderProcessThreadCreated() {
  CefRefPtr<CefListValue> list = CefListValue::Create();
  CefRefPtr<CefApp> app = app_;
  // The handler runs on a separate thread marked as the IO thread, which is joined before
  // returning, so the list is filled when the caller gets it.
  std::thread io([app, list] {
    cef_internal::MarkIoThread();
    if (app) {
      if (auto handler = app->GetBrowserProcessHandler()) {
        handler->OnRenderProcessThreadCreated(list);
      }
    }
  });
  io.join();
  return list;
}

namespace {

// The tasks of one scripted request's IO thread. Posting fails once the
// request is over, so that a handler's late callback finds nothing to do.
class FetchTasks {
 public:
  bool Post(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(lock_);
    // After Close, posting fails, so a resource handler that calls back late gets false and its
    // task is not kept.
    if (closed_) return false;
    tasks_.push_back(std::move(task));
    wake_.notify_one();
    return true;
  }
  // The next task, or null once deadline has passed.
  std::function<void()> Next(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(lock_);
    // Returns null when the deadline passes with the queue empty. Tasks already queued are still
    // handed out, even past the deadline.
    if (!wake_.wait_until(hold, deadline, [this] { return !tasks_.empty(); })) return nullptr;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    return task;
  }
  void Close() {
    std::deque<std::function<void()>> dropped;  // destroyed outside the lock
    // The guard is destroyed before dropped, which keeps the tasks' destructors out of the lock.
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    dropped.swap(tasks_);
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool closed_ = false;
};

}  // namespace

FetchOutcome ScriptedEngine::FetchResource(int id, const std::string& url, int64_t frame_id,
                                           const std::string& method,
                                           std::chrono::milliseconds deadline) {
  FetchOutcome outcome;
  CefRefPtr<BrowserImpl> browser = Find(id);
  // client(id) is null once the browser has finished, so a closed browser fetches nothing and the
  // outcome stays default.
  CefRefPtr<CefClient> owner = client(id);
  if (!browser || !owner) return outcome;
  CefRefPtr<CefRequestHandler> request_handler = owner->GetRequestHandler();
  if (!request_handler) return outcome;
  // 0 selects the main frame directly, and a frame id that is not found falls back to it.
  CefRefPtr<CefFrame> frame = frame_id ? browser->GetFrame(frame_id) : browser->GetMainFrame();
  if (!frame) frame = browser->GetMainFrame();
  // Request ids are process-wide and start at 1.
  static std::atomic<uint64_t> next_request{1};
  CefRefPtr<cef_internal::RequestImpl> request = new cef_internal::RequestImpl();
  request->Init(url, method, std::string(), CefRequest::HeaderMap(), next_request++);
  request->Freeze();

  // Captures by reference. The join below keeps every captured local alive while the thread runs,
  // and all handler work happens on this thread.
  std::thread io([&] {
    cef_internal::MarkIoThread();
    CefRefPtr<CefResourceHandler> handler =
        request_handler->GetResourceHandler(browser.get(), frame, request.get());
    // Without a resource handler the request is not intercepted, and the outcome stays default
    // apart from that flag.
    if (handler) {
      outcome.intercepted = true;
      auto tasks = std::make_shared<FetchTasks>();
      // The job gets only a weak reference, so once this thread's tasks object is gone, a late
      // post returns false and never reaches the queue.
      std::weak_ptr<FetchTasks> weak = tasks;
      bool done = false;
      auto job = cef_internal::ResourceJob::Create(
          handler, request.get(),
          [weak](std::function<void()> task) {
            auto alive = weak.lock();
            return alive && alive->Post(std::move(task));
          },
          [&](cef_internal::ServedResource served) {
            outcome.served = std::move(served);
            done = true;
          });
      job->Start();
      // For example, a 500 ms deadline starting at t gives end = t+500 ms. If no task arrives by
      // then, the job is aborted and the outcome becomes kFailed with ERR_TIMED_OUT.
      const auto end = std::chrono::steady_clock::now() + deadline;
      while (!done) {
        std::function<void()> task = tasks->Next(end);
        if (!task) {
          LOG(WARNING) << "scripted request for " << url << " not answered in time";
          job->Abort();
          outcome.served.outcome = cef_internal::ServedResource::kFailed;
          outcome.served.error = ERR_TIMED_OUT;
          break;
        }
        task();
      }
      // Closed after the loop, both on success and on timeout, so any later posts from the handler
      // are refused.
      tasks->Close();
    }
  });
  io.join();
  return outcome;
}

}  // namespace cef_testing

namespace cef_testing {
namespace {

// The scripted engine behind the API's front.
class ScriptedBackend : public cef_internal::EngineBackend {
 public:
  explicit ScriptedBackend(ScriptedEngine* engine) : engine_(engine) {}
  // The backend owns the engine and deletes it.
  ~ScriptedBackend() override { delete engine_; }

  void PostUi(std::function<void()> task) override { engine_->Post(std::move(task)); }
  void DoWork() override { engine_->RunPending(); }
  void Stop() override {
    // Work already queued, such as OnAfterCreated, is delivered before the forced closes.
    engine_->RunPending();
    for (int id : engine_->browser_ids()) {
      if (CefRefPtr<CefBrowser> b = engine_->browser(id)) b->GetHost()->CloseBrowser(true);
    }
    // Closing posts OnBeforeClose; callbacks may post more work.
    for (int round = 0; round < 100 && !engine_->browser_ids().empty(); ++round) {
      // At most 100 rounds, each running what the previous one posted. The loop stops as soon as
      // browser_ids is empty.
      engine_->RunPending();
    }
    engine_->RunPending();
    // Cleared last, after every task has run, so Get returns null from here on.
    g_engine = nullptr;
  }
  bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                     const CefString& url, const CefBrowserSettings& settings) override;
  CefRefPtr<CefCookieManager> GetCookieManager() override {
    return engine_->internals().cookies.get();
  }

 private:
  ScriptedEngine* const engine_;
};

bool ScriptedBackend::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                                    const CefString& url, const CefBrowserSettings& settings) {
  Call call{Call::kCreateBrowser};
  call.url = url.ToString();
  call.transparent = window_info.transparent_painting_enabled != 0;
  call.file_access = settings.file_access_from_file_urls;
  // Refused calls are recorded too: a test sees what was asked.
  std::string problem = cef_internal::BrowserRequestProblem(window_info, client);
  // The lost-engine reason is used only when there is no other problem, so the first problem found
  // is the one logged.
  if (problem.empty() && engine_->internals().engine_lost) problem = "the engine has gone";
  if (!problem.empty()) {
    LOG(ERROR) << "CreateBrowser refused: " << problem;
    engine_->Record(call);
    return false;
  }
  CefRefPtr<ScriptedEngine::BrowserImpl> browser;
  {
    std::lock_guard<std::mutex> hold(engine_->internals().lock);
    // The id allocation, the map insert and the change to open happen under one lock, so ids are
    // unique and browser_ids lists each id once, in creation order.
    int id = engine_->internals().next_browser_id++;
    browser = new ScriptedEngine::BrowserImpl(engine_, id, client);
    engine_->internals().browsers[id] = browser;
    engine_->internals().open.push_back(id);
  }
  // An accepted call carries the new browser id; a refused call is recorded without one.
  call.browser_id = browser->GetIdentifier();
  engine_->Record(call);
  engine_->Post([browser] {
    // Skipped if the browser has already finished by the time this task runs, in which case
    // OnAfterCreated is never delivered.
    if (browser->closed()) return;
    browser->CreateMainFrame();
    // The main frame and the view rect exist before OnAfterCreated, so the handler can already ask
    // for both.
    browser->ReadViewRect();
    CefRefPtr<CefClient> c = browser->GetClient();
    if (auto life = c ? c->GetLifeSpanHandler() : nullptr) life->OnAfterCreated(browser.get());
  });
  return true;
}

}  // namespace
}  // namespace cef_testing

std::unique_ptr<cef_internal::EngineBackend> cef_internal::StartEngine(const EngineStart& start) {
  auto* engine = new cef_testing::ScriptedEngine(start.settings, start.app);
  {
    std::lock_guard<std::mutex> hold(engine->internals().lock);
    // Set before the engine is published in g_engine.
    engine->internals().custom_schemes = start.custom_schemes;
  }
  cef_testing::g_engine = engine;
  return std::make_unique<cef_testing::ScriptedBackend>(engine);
}

int cef_internal::RunEngineChildProcess(const std::string& /*type*/, const CefMainArgs& /*args*/,
                                        CefRefPtr<CefApp> /*application*/) {
  // The arguments are ignored; the exit code is the value SetChildProcessExitCode last stored, 0
  // by default.
  return cef_testing::g_child_exit_code;
}
