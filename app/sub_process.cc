/*
 * Runs one process of the embedded browser engine, either as the host-started browser process or
 * as an engine child. Initialize reads the arguments into options_ and opens the host channel,
 * whose handler forwards each message to OnIpcMessage. Run then lets the engine decide the role. A
 * child returns the engine's exit code with its channel closed; the browser process initialises
 * the engine and returns -1 so the entry point calls Update. Update watches the host process,
 * closes the window when the host is gone, and otherwise pumps channel tasks and engine work.
 * Control messages create and destroy the one window, held under window_lock_ because the engine
 * IO thread reads it; all other host messages go to that window, and engine callbacks fan out to
 * the window and to address-sorted delegate lists.
 */
#include "app/sub_process.h"

#include <algorithm>
#include <utility>

#include "browser/sub_process_window.h"
#include "cef/include/cef_cookie.h"
#include "ipc/base/logging.h"
#include "ipc/base/platform/clock.h"
#include "ipc/base/utf_string_conversions.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"
#include "renderer/client_render_delegate.h"

namespace vemo {

SubProcess* SubProcess::GetInstance() {
  // Never released: the entry point and, until CefShutdown, the engine use it.
  static SubProcess* instance = [] {
    auto* created = new SubProcess();
    // The extra reference keeps the count above zero, so CefRefPtr holders releasing theirs never
    // delete the instance.
    created->AddRef();
    return created;
  }();
  return instance;
}

// The handler stores this as an untyped target; DispatchToInstance casts it back and calls
// OnIpcMessage.
SubProcess::SubProcess() : message_handler_(this, &SubProcess::DispatchToInstance) {}

SubProcess::~SubProcess() { ipc_.RemoveHandler(&message_handler_); }

void SubProcess::DispatchToInstance(void* target, const IPC::Message& message) {
  static_cast<SubProcess*>(target)->OnIpcMessage(message);
}

int SubProcess::Initialize(const std::vector<string16>& arguments, const CefMainArgs& main_args) {
  // Options start from their defaults on every call, and each argument is applied in order.
  options_ = CommandLineOptions();
  main_args_ = main_args;
  for (const string16& argument : arguments) ApplyArgument(argument, &options_);
  // A browser-role start with no usable host pid (for example "--vemo_pid=0", or no pid argument
  // at all) returns before any channel or engine is touched.
  if (options_.is_browser && options_.parent_pid == 0) return 0;
  // In the tests a home directory of "C:/Program*%20*Files/Game" ends up as the cache path
  // "C:/Program Files/Game".
  home_dir_ = DecodeSpaces(options_.home_dir);
  // Without a channel name nothing is opened and no handler is added, but the engine still starts.
  if (!options_.channel_name.empty()) {
    ipc_.Init(1, options_.channel_name.c_str());
    ipc_.AddHandler(&message_handler_);
  }
  int result = Run();
  // Any negative result becomes -1, which tells the caller to run the pump loop.
  return result >= 0 ? result : -1;
}

int SubProcess::Run() {
  CefRefPtr<CefApp> app = this;
  // The engine returns >= 0 once a child process has finished, and -1 in the browser process,
  // which continues below.
  int exit_code = CefExecuteProcess(main_args_, app, nullptr);
  if (exit_code >= 0) {
    // A child's work is done: its channel closes before the process ends,
    // so no IO thread outlives main.
    ipc_.RemoveHandler(&message_handler_);
    ipc_.CloseAll();
    return exit_code;
  }
  CefSettings settings;
  settings.no_sandbox = 1;
  // With this off, engine work happens only when Update calls CefDoMessageLoopWork on the main
  // thread.
  settings.multi_threaded_message_loop = 0;
  settings.windowless_rendering_enabled = 1;
  CefString(&settings.cache_path) = home_dir_;
  settings.log_severity = LOGSEVERITY_DISABLE;
  settings.pack_loading_disabled = 0;
  CefInitialize(main_args_, settings, app, nullptr);
  // -1 marks an initialised browser process that the caller must now pump.
  return -1;
}

bool SubProcess::ParentGone() {
  // One watch for the life of the process, so that a recycled process id
  // is never taken for the host.
  if (!parent_watch_opened_) {
    parent_watch_opened_ = true;
    parent_watch_ = ipcbase::platform::ProcessWatch::Open(options_.parent_pid);
  }
  // A watch that could not be opened counts as a host that has gone.
  return !parent_watch_ || parent_watch_->HasExited();
}

void SubProcess::Update() {
  // With no host pid, Update does nothing; after Shutdown zeroes the pid, later calls do nothing
  // too.
  if (options_.parent_pid == 0) return;
  uint32_t now = ipcbase::platform::TickCountMs();
  // next_parent_check_ms_ starts at 0, so the first pass checks at once. A check at now=1000 sets
  // the next check for 3000.
  bool check_due = !parent_gone_ && now >= next_parent_check_ms_;
  if (check_due) next_parent_check_ms_ = now + kParentCheckIntervalMs;
  // The grace period starts when the loss is found. If parent_gone_ms_ is 7000, the loop may end
  // from now=12000, even if the window never reports its destruction.
  if (parent_gone_ && now >= parent_gone_ms_ + kShutdownGraceMs) shutdown_ready_ = true;
  // The pass that finds the host gone closes the window and returns without pumping. Later passes
  // skip the check but keep pumping, so the engine can finish closing the browser.
  if (check_due && ParentGone()) {
    LOG(INFO) << "host process " << options_.parent_pid << " has gone; closing";
    parent_gone_ms_ = now;
    CefRefPtr<SubProcessWindow> window = this->window();
    if (window) {
      window->Close();
      SetWindow(nullptr);
    }
    parent_gone_ = true;
    return;
  }
  // Queued host messages are handled here, on the main thread, before the engine does its work.
  ipc_.RunPendingTasks();
  CefDoMessageLoopWork();
}

void SubProcess::Shutdown() {
  // The channels are detached and closed before the engine shuts down. Zeroing the pid turns any
  // later Update into a no-op.
  ipc_.RemoveHandler(&message_handler_);
  ipc_.CloseAll();
  options_.parent_pid = 0;
  CefShutdown();
}

CefRefPtr<SubProcessWindow> SubProcess::window() const {
  // A copy of the reference is returned under the lock, so the caller keeps the window alive even
  // if SetWindow replaces it meanwhile.
  ipcbase::AutoLock hold(window_lock_);
  return window_;
}

void SubProcess::SetWindow(CefRefPtr<SubProcessWindow> window) {
  CefRefPtr<SubProcessWindow> previous;
  {
    ipcbase::AutoLock hold(window_lock_);
    // If this held the last reference, the old window's destruction runs after the lock is
    // released, not while window_lock_ is held.
    previous = std::move(window_);
    window_ = std::move(window);
  }
  // `previous` is released here, outside the lock.
}

void SubProcess::OnIpcMessage(const IPC::Message& message) {
  // Control messages of any other type are dropped, even sync ones. Non-control messages reach the
  // current window whatever routing id they carry.
  if (message.routing_id() == IPC::kRoutingIdControl) {
    switch (message.type()) {
      case ViewMsg_CreateWindow::ID:
        ViewMsg_CreateWindow::Dispatch(&message, this, &SubProcess::OnCreateWindow);
        break;
      case ViewMsg_DestroyWindow::ID: {
        ViewMsg_DestroyWindow::Param param;
        // A message that cannot be read is ignored.
        if (ViewMsg_DestroyWindow::Read(&message, &param)) OnDestroyWindow(std::get<0>(param));
        break;
      }
      default:
        break;
    }
    return;
  }
  if (CefRefPtr<SubProcessWindow> window = this->window()) {
    window->OnMessageReceived(message);
    return;
  }
  if (message.is_sync()) {
    // The host must never wait for an answer that no window will give.
    std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::MakeReply(message);
    reply->set_reply_error();
    ipc_.Send(reply.release());
  }
}

void SubProcess::OnCreateWindow(uint32_t routing_id, uint32_t width, uint32_t height, float scale,
                                const ViewMsg_Tile_Params& tiles,
                                const std::string& shared_memory_name) {
  // One window per process: a second creation replaces the first, which is
  // closed as ViewMsg_DestroyWindow would close it, never left running.
  DestroyWindow();
  SetWindow(SubProcessWindow::Create(this, routing_id, width, height, scale, tiles.tiles,
                                     shared_memory_name));
}

// The routing id is ignored: whatever window exists is destroyed.
void SubProcess::OnDestroyWindow(uint32_t /*routing_id*/) { DestroyWindow(); }

void SubProcess::DestroyWindow() {
  CefRefPtr<SubProcessWindow> window = this->window();
  // With no window this does nothing, so a repeated destroy message is harmless.
  if (!window) return;
  // The window object may outlive this call while the engine still holds it. Its destructor calls
  // OnWindowDestroyed, which sets shutdown_ready_.
  window->Destroy();
  SetWindow(nullptr);
}

void SubProcess::OnBeforeCommandLineProcessing(const CefString& /*process_type*/,
                                               CefRefPtr<CefCommandLine> /*command_line*/) {}

void SubProcess::OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> /*registrar*/) {
  // The names are only collected here. Each call appends both again, and OnContextInitialized
  // hands the list to the cookie manager.
  cookieable_schemes_.push_back("http");
  cookieable_schemes_.push_back("https");
}

void SubProcess::OnContextInitialized() {
  // If there is no global cookie manager, the scheme list is not applied.
  if (CefRefPtr<CefCookieManager> manager = CefCookieManager::GetGlobalManager()) {
    manager->SetSupportedSchemes(cookieable_schemes_);
  }
  for (auto& delegate : browser_delegates_) delegate->OnContextInitialized(this);
}

void SubProcess::OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) {
  // This may run on the engine IO thread, hence the locked window() read. The window is told
  // first, then each browser delegate.
  if (CefRefPtr<SubProcessWindow> window = this->window()) {
    window->OnBeforeChildProcessLaunch(this, command_line);
  }
  for (auto& delegate : browser_delegates_) delegate->OnBeforeChildProcessLaunch(this, command_line);
}

void SubProcess::OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) {
  if (CefRefPtr<SubProcessWindow> window = this->window()) {
    window->OnRenderProcessThreadCreated(this, extra_info);
  }
  for (auto& delegate : browser_delegates_) delegate->OnRenderProcessThreadCreated(this, extra_info);
}

void SubProcess::AddBrowserDelegate(CefRefPtr<BrowserDelegate> delegate) {
  if (!delegate) return;
  // Kept in address order, once each.
  auto position = std::lower_bound(
      browser_delegates_.begin(), browser_delegates_.end(), delegate,
      [](const CefRefPtr<BrowserDelegate>& a, const CefRefPtr<BrowserDelegate>& b) {
        return a.get() < b.get();
      });
  if (position != browser_delegates_.end() && position->get() == delegate.get()) return;
  browser_delegates_.insert(position, delegate);
}

void SubProcess::OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) {
  // Made once: the engine calls this once per process, but a second call
  // must not add a second client delegate.
  if (!render_delegates_made_) {
    render_delegates_made_ = true;
    AddRenderDelegates();
  }
  // Every render delegate gets the call, including any added before the first call.
  for (auto& delegate : render_delegates_) delegate->OnRenderThreadCreated(this, extra_info);
}

void SubProcess::OnWebKitInitialized() {
  for (auto& delegate : render_delegates_) delegate->OnWebKitInitialized(this);
}

void SubProcess::OnBrowserCreated(CefRefPtr<CefBrowser> browser) {
  for (auto& delegate : render_delegates_) delegate->OnBrowserCreated(this, browser);
}

void SubProcess::OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) {
  for (auto& delegate : render_delegates_) delegate->OnBrowserDestroyed(this, browser);
}

CefRefPtr<CefLoadHandler> SubProcess::GetLoadHandler() {
  for (auto& delegate : render_delegates_) {
    // The first non-null handler wins; later delegates are not asked.
    if (CefRefPtr<CefLoadHandler> handler = delegate->GetLoadHandler(this)) return handler;
  }
  return nullptr;
}

bool SubProcess::OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                    CefRefPtr<CefRequest> request,
                                    NavigationType navigation_type, bool is_redirect) {
  for (auto& delegate : render_delegates_) {
    // The first delegate to answer true ends the loop; later ones are not asked.
    if (delegate->OnBeforeNavigation(this, browser, frame, request, navigation_type,
                                     is_redirect)) {
      return true;
    }
  }
  return false;
}

void SubProcess::OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefV8Context> context) {
  for (auto& delegate : render_delegates_) delegate->OnContextCreated(this, browser, frame, context);
}

void SubProcess::OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefV8Context> context) {
  for (auto& delegate : render_delegates_) {
    delegate->OnContextReleased(this, browser, frame, context);
  }
}

void SubProcess::OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                     CefRefPtr<CefV8Context> context,
                                     CefRefPtr<CefV8Exception> exception,
                                     CefRefPtr<CefV8StackTrace> stack_trace) {
  for (auto& delegate : render_delegates_) {
    delegate->OnUncaughtException(this, browser, frame, context, exception, stack_trace);
  }
}

void SubProcess::OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                      CefRefPtr<CefDOMNode> node) {
  for (auto& delegate : render_delegates_) delegate->OnFocusedNodeChanged(this, browser, frame, node);
}

bool SubProcess::OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                          CefProcessId source_process,
                                          CefRefPtr<CefProcessMessage> message) {
  for (auto& delegate : render_delegates_) {
    // Same rule: the first true answer stops the loop.
    if (delegate->OnProcessMessageReceived(this, browser, source_process, message)) return true;
  }
  return false;
}

void SubProcess::AddRenderDelegates() {
  // The client delegate gets this process as its host link.
  AddRenderDelegate(new client_renderer::ClientRenderDelegate(this));
}

void SubProcess::AddRenderDelegate(CefRefPtr<RenderDelegate> delegate) {
  if (!delegate) return;
  // Same address-ordered, once-each insertion as AddBrowserDelegate; a null delegate is ignored.
  auto position = std::lower_bound(
      render_delegates_.begin(), render_delegates_.end(), delegate,
      [](const CefRefPtr<RenderDelegate>& a, const CefRefPtr<RenderDelegate>& b) {
        return a.get() < b.get();
      });
  if (position != render_delegates_.end() && position->get() == delegate.get()) return;
  render_delegates_.insert(position, delegate);
}

}  // namespace vemo
