/*
 * Runs one windowless browser for a host-side view and relays between the two. Host messages
 * arrive through OnMessageReceived and become engine input, navigation, script, binding and resize
 * calls. Engine callbacks go back through Send tagged with routing_id_, and paints go to surface_,
 * attached to the host's shared memory by name. The browser appears asynchronously: Create calls
 * Start to ask the engine for it, OnAfterCreated stores it and replays a URL or Close that came
 * earlier, and OnBeforeClose clears it, so the input and navigation paths check browser_ first.
 * Resource requests go through interceptor_, and host-registered bindings, kept under
 * bindings_lock_, are passed to each render process along with an IPC channel name.
 */
#include "browser/sub_process_window.h"

#include <cmath>
#include <utility>

#include "cef/include/cef_browser.h"
#include "cef/include/cef_frame.h"
#include "cef/include/wrapper/cef_stream_resource_handler.h"
#include "ipc/base/logging.h"
#include "ipc/base/utf_string_conversions.h"
#include "protocol/view_messages.h"

namespace vemo {

CefRefPtr<SubProcessWindow> SubProcessWindow::Create(WindowOwner* owner, uint32_t routing_id,
                                                     uint32_t width, uint32_t height, float scale,
                                                     const std::vector<TileRect>& tiles,
                                                     const std::string& shared_memory_name) {
  CefRefPtr<SubProcessWindow> window =
      new SubProcessWindow(owner, routing_id, width, height, scale, tiles, shared_memory_name);
  // Started once a reference holds it: the engine takes its own in
  // CreateBrowser, and a refusal must not delete a half-made window.
  window->Start();
  return window;
}

SubProcessWindow::SubProcessWindow(WindowOwner* owner, uint32_t routing_id, uint32_t width,
                                   uint32_t height, float scale,
                                   const std::vector<TileRect>& tiles,
                                   const std::string& shared_memory_name)
    : owner_(owner),
      routing_id_(routing_id),
      width_(static_cast<int>(width)),
      height_(static_cast<int>(height)),
      scale_(scale),
      interceptor_(owner) {
  // A failed Attach is not fatal: the window is still made, and its paints are dropped until a
  // later Resize attaches a surface.
  if (!surface_.Attach(shared_memory_name, width_, height_, tiles)) {
    LOG(WARNING) << "window " << routing_id_ << ": no paint surface \"" << shared_memory_name
                 << "\"; paints are dropped";
  }
}

// Runs when the last reference is released, which can come after Destroy and after the browser has
// closed.
SubProcessWindow::~SubProcessWindow() { owner_->OnWindowDestroyed(); }

// The browser is created with no URL. The page comes later from OnNavigateTo, and OnAfterCreated
// replays it if it arrived first.
void SubProcessWindow::Start() {
  CefWindowInfo window_info;
  window_info.windowless_rendering_enabled = 1;
  window_info.transparent_painting_enabled = 1;
  CefBrowserSettings settings;
  settings.file_access_from_file_urls = STATE_ENABLED;
  if (!CefBrowserHost::CreateBrowser(window_info, this, CefString(), settings, nullptr)) {
    LOG(ERROR) << "window " << routing_id_ << ": the engine refused to create its browser";
  }
  // Sent whether or not the engine accepted the browser.
  Send(new ViewHostMsg_OnCreatedWindow(routing_id_));
}

// destroyed_ is set first, so every Send from here on drops its message, including sends from
// callbacks that the close itself triggers.
void SubProcessWindow::Destroy() {
  destroyed_ = true;
  surface_.Close();
  Close();
}

// close_requested_ covers a Close that comes before the browser exists: OnAfterCreated sees it and
// closes the new browser at once.
void SubProcessWindow::Close() {
  close_requested_ = true;
  if (browser_) browser_->GetHost()->CloseBrowser(true);
}

// Send takes the message. After Destroy it is deleted here and false is returned; otherwise it
// goes to the owner.
bool SubProcessWindow::Send(IPC::Message* message) {
  if (destroyed_) {
    delete message;
    return false;
  }
  return owner_->SendToHost(message);
}

// Converts a scale to the engine's zoom level in steps of 1.2 times: 1.0 gives 0, 1.2 gives 1,
// 1.44 gives 2, and 0.5 about -3.8. Zero, negative and NaN scales fail the test and give 0, since
// NaN > 0 is false.
double SubProcessWindow::ZoomLevelForScale(float scale) {
  if (!(scale > 0.0f)) return 0.0;
  return static_cast<double>(std::log(scale)) / std::log(1.2);
}

// Callbacks for another browser, or a null one, are ignored. browser_id_ is left set after
// OnBeforeClose clears browser_.
bool SubProcessWindow::IsOwnBrowser(CefRefPtr<CefBrowser> browser) const {
  return browser && browser->GetIdentifier() == browser_id_;
}

// Returns a copy taken under the lock, so the caller can use it while the host keeps adding
// bindings.
std::vector<FunctionBinding> SubProcessWindow::bindings() const {
  ipcbase::AutoLock hold(bindings_lock_);
  return bindings_;
}

// ---------------------------------------------------------------------------
// Host messages.

void SubProcessWindow::OnMessageReceived(const IPC::Message& message) {
  // Message types not listed are ignored. CloseSharedMemory carries no payload, so it is called
  // without Dispatch.
  switch (message.type()) {
    case ViewMsg_MouseMoved::ID:
      ViewMsg_MouseMoved::Dispatch(&message, this, &SubProcessWindow::OnMouseMoved);
      break;
    case ViewMsg_MouseButton::ID:
      ViewMsg_MouseButton::Dispatch(&message, this, &SubProcessWindow::OnMouseButton);
      break;
    case ViewMsg_MouseWheel::ID:
      ViewMsg_MouseWheel::Dispatch(&message, this, &SubProcessWindow::OnMouseWheel);
      break;
    case ViewMsg_KeyEvent::ID:
      ViewMsg_KeyEvent::Dispatch(&message, this, &SubProcessWindow::OnKeyEvent);
      break;
    case ViewMsg_NavigateTo::ID:
      ViewMsg_NavigateTo::Dispatch(&message, this, &SubProcessWindow::OnNavigateTo);
      break;
    case ViewMsg_ExecuteJavascript::ID:
      ViewMsg_ExecuteJavascript::Dispatch(&message, this, &SubProcessWindow::OnExecuteJavascript);
      break;
    case ViewMsg_AddBindOnStartLoading::ID:
      ViewMsg_AddBindOnStartLoading::Dispatch(&message, this,
                                              &SubProcessWindow::OnAddBindOnStartLoading);
      break;
    case ViewMsg_CloseSharedMemory::ID:
      CloseSharedMemory();
      break;
    case ViewMsg_ResizeWindow::ID:
      ViewMsg_ResizeWindow::Dispatch(&message, this, &SubProcessWindow::OnResize);
      break;
    default:
      break;
  }
}

// The event is built before the browser check, so input_ sees every move even when the event is
// then dropped.
void SubProcessWindow::OnMouseMoved(uint64_t /*message*/, uint64_t wparam, uint64_t lparam) {
  CefMouseEvent event = input_.MouseMoved(wparam, lparam);
  if (browser_) browser_->GetHost()->SendMouseMoveEvent(event, false);
}

void SubProcessWindow::OnMouseButton(uint64_t message, uint64_t wparam, uint64_t lparam) {
  // input_ may yield no click for a message; then nothing is sent.
  std::optional<MouseClick> click = input_.MouseButton(message, wparam, lparam);
  if (click && browser_) {
    browser_->GetHost()->SendMouseClickEvent(click->event, click->button, click->mouse_up,
                                             click->click_count);
  }
}

void SubProcessWindow::OnMouseWheel(int32_t delta_x, int32_t delta_y) {
  if (browser_) browser_->GetHost()->SendMouseWheelEvent(input_.MouseWheel(), delta_x, delta_y);
}

void SubProcessWindow::OnKeyEvent(uint64_t message, uint64_t wparam, uint64_t lparam,
                                  uint64_t modifiers) {
  CefKeyEvent event = input_.KeyEvent(message, wparam, lparam, modifiers);
  if (browser_) browser_->GetHost()->SendKeyEvent(event);
}

// The URL is kept even without a browser, so OnAfterCreated can load it later. Each call
// overwrites it, so only the last one made before creation is loaded.
void SubProcessWindow::OnNavigateTo(const std::string& url) {
  pending_url_ = url;
  if (!browser_) return;
  browser_id_ = browser_->GetIdentifier();
  LoadPendingUrl();
}

// Callers check browser_ first; a null main frame drops the load.
void SubProcessWindow::LoadPendingUrl() {
  if (CefRefPtr<CefFrame> frame = browser_->GetMainFrame()) frame->LoadURL(pending_url_);
}

void SubProcessWindow::OnExecuteJavascript(const string16& script) {
  if (!browser_) return;
  if (CefRefPtr<CefFrame> frame = browser_->GetMainFrame()) {
    frame->ExecuteJavaScript(script, CefString(), 0);
  }
}

// Duplicates are kept as given. Each render process started afterwards receives the whole list
// through OnRenderProcessThreadCreated.
void SubProcessWindow::OnAddBindOnStartLoading(const string16& function_name, bool synchronous) {
  ipcbase::AutoLock hold(bindings_lock_);
  bindings_.push_back({function_name, synchronous});
}

void SubProcessWindow::CloseSharedMemory() { surface_.Close(); }

void SubProcessWindow::OnResize(uint32_t width, uint32_t height, float scale,
                                const ViewMsg_Tile_Params& tiles,
                                const std::string& shared_memory_name) {
  Resize(width, height, scale, tiles, shared_memory_name);
}

// Size and scale are stored even without a browser, so GetViewRect reports them once one appears.
// The surface is reattached to the named mapping on every call.
void SubProcessWindow::Resize(uint32_t width, uint32_t height, float scale,
                              const ViewMsg_Tile_Params& tiles,
                              const std::string& shared_memory_name) {
  width_ = static_cast<int>(width);
  height_ = static_cast<int>(height);
  scale_ = scale;
  if (!surface_.Attach(shared_memory_name, width_, height_, tiles.tiles)) {
    LOG(WARNING) << "window " << routing_id_ << ": no paint surface \"" << shared_memory_name
                 << "\" after resize; paints are dropped";
  }
  if (!browser_) return;
  CefRefPtr<CefBrowserHost> host = browser_->GetHost();
  // After zoom, size and screen info are updated, the whole view is invalidated so the new surface
  // is repainted in full.
  host->SetZoomLevel(ZoomLevelForScale(scale_));
  host->WasResized();
  host->NotifyScreenInfoChanged();
  host->Invalidate(PET_VIEW);
}

// ---------------------------------------------------------------------------
// Engine callbacks.

void SubProcessWindow::OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                       const CefString& url) {
  // Only the main frame of this window's browser changes the host's address bar; subframe
  // navigations are not reported.
  if (IsOwnBrowser(browser) && frame && frame->IsMain()) {
    Send(new ViewHostMsg_OnAddressBarChanged(routing_id_, url.ToString()));
  }
}

void SubProcessWindow::OnTitleChange(CefRefPtr<CefBrowser> /*browser*/, const CefString& title) {
  Send(new ViewHostMsg_OnTitleChanged(routing_id_, title.ToString16()));
}

bool SubProcessWindow::OnConsoleMessage(CefRefPtr<CefBrowser> /*browser*/,
                                        const CefString& message, const CefString& source,
                                        int line) {
  Send(new ViewHostMsg_OnConsoleMessage(routing_id_, message.ToString16(), source.ToString16(),
                                        line));
  // false lets the engine output the message as usual after the host has been told.
  return false;
}

bool SubProcessWindow::OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> /*frame*/,
                                     const CefString& /*target_url*/,
                                     const CefString& /*target_frame_name*/,
                                     WindowOpenDisposition /*target_disposition*/,
                                     bool /*user_gesture*/,
                                     const CefPopupFeatures& /*popup_features*/,
                                     CefWindowInfo& /*window_info*/,
                                     CefRefPtr<CefClient>& /*client*/,
                                     CefBrowserSettings& /*settings*/,
                                     bool* /*no_javascript_access*/) {
  // A windowless browser has nowhere to show a popup window: cancel it.
  return browser->GetHost()->IsWindowRenderingDisabled();
}

// Only the first browser is taken. A Close that came before creation closes it here; otherwise a
// URL that arrived through OnNavigateTo before the browser existed is loaded now.
void SubProcessWindow::OnAfterCreated(CefRefPtr<CefBrowser> browser) {
  if (browser_) return;
  browser_ = browser;
  browser_id_ = browser->GetIdentifier();
  if (close_requested_) {
    browser_->GetHost()->CloseBrowser(true);
    return;
  }
  if (!pending_url_.empty()) LoadPendingUrl();
}

void SubProcessWindow::OnBeforeClose(CefRefPtr<CefBrowser> browser) {
  // Only this window's own browser clears browser_; after that, input and navigation calls skip
  // the engine.
  if (IsOwnBrowser(browser)) browser_ = nullptr;
}

void SubProcessWindow::OnLoadingStateChange(CefRefPtr<CefBrowser> /*browser*/, bool is_loading,
                                            bool /*can_go_back*/, bool /*can_go_forward*/) {
  // Each loading change refocuses the view and reapplies the zoom for scale_, not only Resize.
  if (browser_) {
    CefRefPtr<CefBrowserHost> host = browser_->GetHost();
    host->SendFocusEvent(true);
    host->SetZoomLevel(ZoomLevelForScale(scale_));
  }
  Send(new ViewHostMsg_OnLoadingStateChanged(routing_id_, is_loading));
}

void SubProcessWindow::OnLoadError(CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> frame,
                                   ErrorCode error_code, const CefString& error_text,
                                   const CefString& failed_url) {
  // The last argument is true only when the failing frame is the main frame.
  Send(new ViewHostMsg_OnProvisionalLoadError(routing_id_, failed_url.ToString(),
                                              static_cast<int32_t>(error_code),
                                              error_text.ToString16(), frame && frame->IsMain()));
}

// Both rectangles are the window size at the origin: the view fills its whole screen, which
// matches GetScreenPoint's identity mapping.
bool SubProcessWindow::GetRootScreenRect(CefRefPtr<CefBrowser> /*browser*/, CefRect& rect) {
  rect = CefRect(0, 0, width_, height_);
  return true;
}

bool SubProcessWindow::GetViewRect(CefRefPtr<CefBrowser> /*browser*/, CefRect& rect) {
  rect = CefRect(0, 0, width_, height_);
  return true;
}

bool SubProcessWindow::GetScreenPoint(CefRefPtr<CefBrowser> /*browser*/, int view_x, int view_y,
                                      int& screen_x, int& screen_y) {
  // View and screen coordinates are the same, so view (10, 20) is screen (10, 20).
  screen_x = view_x;
  screen_y = view_y;
  return true;
}

void SubProcessWindow::OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) {
  // A hidden popup leaves its pixels in the mapping until the view repaints.
  if (surface_.OnPopupShow(show) && browser) browser->GetHost()->Invalidate(PET_VIEW);
}

void SubProcessWindow::OnPopupSize(CefRefPtr<CefBrowser> /*browser*/, const CefRect& rect) {
  surface_.OnPopupSize(rect);
}

void SubProcessWindow::OnPaint(CefRefPtr<CefBrowser> /*browser*/, PaintElementType type,
                               const RectList& dirty_rects, const void* buffer, int width,
                               int height) {
  surface_.OnPaint(type, dirty_rects, buffer, width, height);
}

void SubProcessWindow::OnCursorChange(CefRefPtr<CefBrowser> /*browser*/, CefCursorHandle cursor,
                                      CursorType /*type*/,
                                      const CefCursorInfo& /*custom_cursor_info*/) {
  // The cursor handle travels as an integer, widened through uintptr_t to 64 bits whatever the
  // pointer size.
  Send(new ViewHostMsg_OnCursorUpdated(routing_id_,
                                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cursor))));
}

bool SubProcessWindow::OnJSDialog(CefRefPtr<CefBrowser> /*browser*/, const CefString& origin_url,
                                  const CefString& /*accept_lang*/, JSDialogType /*dialog_type*/,
                                  const CefString& message_text,
                                  const CefString& default_prompt_text,
                                  CefRefPtr<CefJSDialogCallback> /*callback*/,
                                  bool& suppress_message) {
  // The host is told of every dialog. With suppress_message set and false returned, the engine
  // shows no dialog of its own.
  Send(new ViewHostMsg_OnScriptAlert(routing_id_, message_text.ToString16(),
                                     default_prompt_text.ToString16(), origin_url.ToString(), 0));
  suppress_message = true;
  return false;
}

// ---------------------------------------------------------------------------
// Requests (engine IO thread).

CefRefPtr<CefResourceHandler> SubProcessWindow::GetResourceHandler(
    CefRefPtr<CefBrowser> /*browser*/, CefRefPtr<CefFrame> /*frame*/,
    CefRefPtr<CefRequest> request) {
  // The job is destroyed through its deleter when this function returns. So the stream must not
  // depend on it, which both the image job's handler stream and the copied-data stream allow.
  ResourceRequestJobPtr job = interceptor_.CreateJob(request->GetURL().ToString());
  if (!job) return nullptr;
  CefRefPtr<CefStreamReader> stream = job->CreateStreamReader();
  // No stream, as for a launch request, leaves the request to the engine.
  if (!stream) return nullptr;
  return new CefStreamResourceHandler(job->GetMimeType(), stream);
}

// ---------------------------------------------------------------------------
// Render children.

void SubProcessWindow::OnBeforeChildProcessLaunch(CefRefPtr<CefApp> /*app*/,
                                                  CefRefPtr<CefCommandLine> command_line) {
  // Only render children get a channel argument; other child types start unchanged.
  if (command_line->GetSwitchValue("type").ToString() != "renderer") return;
  std::string channel_name;
  // channel_name is read after the send. When the send fails it is cleared, so the child gets an
  // empty name.
  if (!owner_->SendToHost(new ViewHostMsg_CreateIpcChannel(channel_name))) {
    LOG(ERROR) << "window " << routing_id_ << ": the host gave no channel for a render process";
    channel_name.clear();
  } else if (channel_name.size() > kMaxChannelNameBytes) {
    // The child would cut the name and open some other pipe: it runs
    // without a channel instead.
    LOG(ERROR) << "window " << routing_id_ << ": render channel name of " << channel_name.size()
               << " bytes refused (at most " << kMaxChannelNameBytes << ")";
    channel_name.clear();
  }
  command_line->AppendArgument("--vemo_ipc_channel_name=" + channel_name);
}

void SubProcessWindow::OnRenderProcessThreadCreated(CefRefPtr<CefApp> /*app*/,
                                                    CefRefPtr<CefListValue> extra_info) {
  ipcbase::AutoLock hold(bindings_lock_);
  // Bindings are appended after whatever extra_info already holds, as a name then a sync flag:
  // with 3 entries and two bindings they fill indexes 3 to 6.
  size_t index = extra_info->GetSize();
  for (const FunctionBinding& binding : bindings_) {
    extra_info->SetString(index, binding.name);
    extra_info->SetBool(index + 1, binding.is_sync);
    index += 2;
  }
}

}  // namespace vemo
