// vemo::SubProcess: the one application object of the process.
//
// Started by the host (browser-process role) it reads the host's channel
// name, process id and home directory from the command line, opens the host
// channel, starts the engine and is pumped by the entry point every 10 ms
// until the host process has gone; started by the engine as a child ("--type"
// on its command line) it opens the channel named there and hands the thread
// to the engine. It is also the engine's application (CefApp), browser-process
// handler and render-process handler, and the dispatcher of host messages:
// control messages create and destroy the single window, every other message
// goes to that window.
//
// Threads: everything runs on the main thread, which is the engine's UI
// thread, except the engine IO thread's calls of OnRenderProcessThreadCreated
// and OnBeforeChildProcessLaunch (for non-render children), which read the
// window under window_lock_. In a render process the render-process
// callbacks, and the render delegates they reach, run on the engine's render
// thread.
#ifndef APP_SUB_PROCESS_H_
#define APP_SUB_PROCESS_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/command_line_options.h"
#include "app/ipc.h"
#include "app/message_handler.h"
#include "browser/window_owner.h"
#include "cef/include/cef_app.h"
#include "ipc/base/lock.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/string16.h"
#include "protocol/view_message_params.h"
#include "renderer/host_link.h"
#include "renderer/render_delegate.h"

namespace vemo {

class SubProcessWindow;

class SubProcess : public CefApp,
                   public CefBrowserProcessHandler,
                   public CefRenderProcessHandler,
                   public WindowOwner,
                   public client_renderer::HostLink {
 public:
  // Hooks of other parts into the browser-process callbacks. The window is
  // told directly, before the members of the set.
  using BrowserDelegate = vemo::BrowserDelegate;
  // The render-process counterpart, filled in render processes: each
  // render callback goes to every delegate, in address order.
  using RenderDelegate = vemo::RenderDelegate;

  // How long the loop keeps pumping after the host has gone, and how often
  // the host is looked for.
  static constexpr uint32_t kParentCheckIntervalMs = 2000;
  static constexpr uint32_t kShutdownGraceMs = 5000;
  static constexpr int kPumpIntervalMs = 10;
  static constexpr int kDrainPasses = 100;

  // The process's instance, created by the first call (the entry point's,
  // before any other thread exists). It lives until the process ends.
  static SubProcess* GetInstance();

  // Reads the options and starts the process's role: the exit code of an
  // engine child process (>= 0), 0 for a browser-process start without a
  // host process id, -1 when the pump loop must follow. `main_args` is what
  // the engine is started with.
  int Initialize(const std::vector<string16>& arguments, const CefMainArgs& main_args);
  // Starts the engine in the right role: >= 0 the exit code of a child
  // process, -1 the browser process is initialised.
  int Run();
  // One pass of the pump loop.
  void Update();
  // Whether the pump loop may end: the host has gone and the window is
  // destroyed or the grace period is over.
  bool ShouldQuit() const { return parent_gone_ && shutdown_ready_; }
  // Detaches from the channels, closes them, shuts the engine down.
  void Shutdown();

  Ipc* GetIpc() { return &ipc_; }

  // WindowOwner and HostLink. The window's destructor: the loop need not
  // wait for it any more.
  bool SendToHost(IPC::Message* message) override { return ipc_.Send(message); }
  std::string RenderChannelName() const override { return options_.channel_name; }
  void OnWindowDestroyed() override { shutdown_ready_ = true; }

  // Received host messages (through message_handler_).
  void OnIpcMessage(const IPC::Message& message);
  void OnCreateWindow(uint32_t routing_id, uint32_t width, uint32_t height, float scale,
                      const ViewMsg_Tile_Params& tiles, const std::string& shared_memory_name);
  void OnDestroyWindow(uint32_t routing_id);

  // CefApp.
  void OnBeforeCommandLineProcessing(const CefString& process_type,
                                     CefRefPtr<CefCommandLine> command_line) override;
  void OnRegisterCustomSchemes(CefRefPtr<CefSchemeRegistrar> registrar) override;
  CefRefPtr<CefResourceBundleHandler> GetResourceBundleHandler() override { return nullptr; }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  // CefBrowserProcessHandler.
  void OnContextInitialized() override;
  void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine> command_line) override;
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  CefRefPtr<CefPrintHandler> GetPrintHandler() override { return nullptr; }

  void AddBrowserDelegate(CefRefPtr<BrowserDelegate> delegate);

  // CefRenderProcessHandler: forwarded to the render delegates. Calls that
  // answer take the first non-null handler / the first true.
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override;
  void OnWebKitInitialized() override;
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override;
  CefRefPtr<CefLoadHandler> GetLoadHandler() override;
  bool OnBeforeNavigation(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefRequest> request, NavigationType navigation_type,
                          bool is_redirect) override;
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override;
  void OnContextReleased(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override;
  void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack_trace) override;
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override;
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override;

  // The process's render delegates: the one client_renderer delegate, made
  // at the first OnRenderThreadCreated.
  void AddRenderDelegates();
  // Adds one more (once each; kept in address order). Render thread.
  void AddRenderDelegate(CefRefPtr<RenderDelegate> delegate);
  const std::vector<CefRefPtr<RenderDelegate>>& render_delegates() const {
    return render_delegates_;
  }

  // State, for the shell's tests.
  const CommandLineOptions& options() const { return options_; }
  const string16& home_dir() const { return home_dir_; }
  bool is_browser() const { return options_.is_browser; }
  bool parent_gone() const { return parent_gone_; }
  bool shutdown_ready() const { return shutdown_ready_; }
  CefRefPtr<SubProcessWindow> window() const;
  const std::vector<CefString>& cookieable_schemes() const { return cookieable_schemes_; }

  // A fresh object, for tests only: the process uses GetInstance.
  SubProcess();
  ~SubProcess() override;

 private:
  static void DispatchToInstance(void* target, const IPC::Message& message);
  // Whether the host process is gone; opens the watch on first use.
  bool ParentGone();
  // Closes the window's browser and forgets the window.
  void DestroyWindow();
  void SetWindow(CefRefPtr<SubProcessWindow> window);

  Ipc ipc_;
  CommandLineOptions options_;
  string16 home_dir_;  // after space decoding
  bool parent_gone_ = false;
  bool shutdown_ready_ = false;
  uint32_t next_parent_check_ms_ = 0;
  uint32_t parent_gone_ms_ = 0;
  std::unique_ptr<ipcbase::platform::ProcessWatch> parent_watch_;
  bool parent_watch_opened_ = false;
  MessageHandler message_handler_;
  // Written on the main thread, read on the engine's IO thread.
  mutable ipcbase::Lock window_lock_;
  CefRefPtr<SubProcessWindow> window_;
  CefMainArgs main_args_;
  std::vector<CefRefPtr<BrowserDelegate>> browser_delegates_;
  std::vector<CefRefPtr<RenderDelegate>> render_delegates_;
  bool render_delegates_made_ = false;
  std::vector<CefString> cookieable_schemes_;

  IMPLEMENT_REFCOUNTING(SubProcess);
};

}  // namespace vemo

#endif  // APP_SUB_PROCESS_H_
