// The engine behind the API: the headless browser process, its DevTools
// connection, the frame pipeline and the browsers, between CefInitialize and
// CefShutdown.
//
// Threads: the UI thread (the caller of CefInitialize) owns every browser
// and runs every client callback; the DevTools reader hands events over
// (screencast frames straight to the frame pipeline, everything else as UI
// tasks, waiting for room when the UI thread has fallen far behind: see
// UiQueue); the pipeline's decoder turns frames into paints.
#ifndef CEF_ENGINE_ENGINE_H_
#define CEF_ENGINE_ENGINE_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "cef/common/cookie_manager.h"
#include "cef/common/engine_backend.h"
#include "cef/engine/chromium_process.h"
#include "cef/engine/detachable.h"
#include "cef/engine/devtools_connection.h"
#include "cef/engine/frame_pipeline.h"
#include "cef/engine/json_util.h"
#include "cef/engine/page_relay.h"
#include "cef/engine/render_process_host.h"
#include "cef/engine/resource_loader.h"
#include "cef/engine/ui_queue.h"
#include "cef/include/cef_app.h"
#include "cef/include/cef_client.h"

namespace cef_engine {

class BrowserImpl;

// Sends commands for objects that may outlive the engine (dialog
// callbacks); a no-op once the engine has stopped. Any thread.
class CommandSender {
 public:
  explicit CommandSender(DevToolsConnection* connection) : connection_(connection) {}
  // callback (optional) runs on the UI thread with the reply.
  void Send(std::string_view method, Json params, const std::string& session_id,
            DevToolsConnection::ReplyCallback callback = nullptr) {
    connection_.With([&](DevToolsConnection& connection) {
      connection.Send(method, std::move(params), session_id, std::move(callback));
    });
  }
  void Detach() { connection_.Detach(); }

 private:
  Detachable<DevToolsConnection> connection_;
};

class Engine : public DevToolsConnection::Delegate, public cef_internal::EngineBackend {
 public:
  using ReplyCallback = std::function<void(const Json& result, const std::string& error)>;

  // The running engine, or null. Meant for the UI thread.
  static Engine* Get();

  Engine(const CefSettings& settings, CefRefPtr<CefApp> app);
  ~Engine() override;

  // Starts the engine's process and connection (cef_internal::StartEngine).
  bool Start(const cef_internal::EngineStart& start);

  // EngineBackend.
  void DoWork() override;
  void Stop() override;
  void PostUi(std::function<void()> task) override { queue_.Post(std::move(task)); }
  bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                     const CefString& url, const CefBrowserSettings& settings) override;
  CefRefPtr<CefCookieManager> GetCookieManager() override { return cookies_.get(); }

  bool OnUiThread() const { return std::this_thread::get_id() == ui_thread_; }
  // False once the engine process has gone.
  bool alive() const { return alive_; }
  // False when the settings switched the engine's own logging off.
  bool logging_enabled() const { return logging_enabled_; }

  // Sends a command; callback (optional) runs on the UI thread with the
  // reply. Returns false when the engine is gone (no callback then).
  bool Send(std::string_view method, Json params, const std::string& session_id = std::string(),
            ReplyCallback callback = ReplyCallback());
  std::shared_ptr<CommandSender> sender() const { return sender_; }
  FramePipeline& pipeline() { return *pipeline_; }
  ResourceLoader& resources() { return *resources_; }


  // Browsers tell the engine which DevTools session is theirs (UI thread).
  void RegisterSession(const std::string& session_id, int browser_id);
  void UnregisterSession(const std::string& session_id);
  // A browser has delivered OnBeforeClose; the engine forgets it.
  void ForgetBrowser(int browser_id);

  CefRefPtr<cef_internal::CookieManagerImpl> cookie_manager() const { return cookies_; }

  // Render children. Only an application with a render-process handler
  // gets them: a child runs nothing else. UI thread.
  bool launches_render_processes() const { return !render_program_.empty(); }
  // Builds the child's command line ("--type=renderer"), lets the
  // application change it (OnBeforeChildProcessLaunch, here on the UI
  // thread) and starts the child. Null, logged, when it cannot start.
  // When the link is lost later, the browser hears of it through
  // BrowserImpl::OnRenderProcessLost(generation).
  // The child's messages go to on_message, on the child's IO thread.
  std::shared_ptr<RenderProcessHost> StartRenderProcess(
      int browser_id, int generation, RenderProcessHost::MessageCallback on_message);
  // Lets a child go: its link is closed now, and it is reaped once it has
  // exited (or at shutdown, bounded).
  void RetireRenderProcess(std::shared_ptr<RenderProcessHost> host);

  // The page relays of browsers that have render children: their requests
  // and dialogs go to them straight from the DevTools reader. UI thread.
  void RegisterRelay(int browser_id, std::shared_ptr<PageRelay> relay);
  void UnregisterRelay(int browser_id);
  // The secret in the relay's address and dialogs: a page cannot make up
  // requests the layer takes for its own.
  const std::string& relay_token() const { return relay_token_; }

  // For tests and measurements: the engine's process id (-1 when none),
  // and the pipeline's counters.
  pid_t engine_pid() const { return process_ ? process_->pid() : -1; }
  double engine_cpu_seconds() const { return process_ ? process_->CpuSeconds() : 0; }
  FramePipeline::Stats frame_stats() const {
    return pipeline_ ? pipeline_->stats() : FramePipeline::Stats();
  }
  // Things that should not happen, counted. Any thread.
  struct Counters {
    uint64_t frames_of_unknown_sessions = 0;  // screencast frames no browser owns
    uint64_t closes_unconfirmed = 0;          // closes given up on at the deadline
    uint64_t closes_retried = 0;              // closes asked again
  };
  Counters counters() const {
    return {frames_of_unknown_sessions_.load(), closes_unconfirmed_.load(),
            closes_retried_.load()};
  }
  // A browser gave up waiting for the engine to confirm its close / asked
  // for it again.
  void CountUnconfirmedClose() { ++closes_unconfirmed_; }
  void CountCloseRetry() { ++closes_retried_; }

 private:

  // DevToolsConnection::Delegate, on the reader thread.
  void OnEvent(Json message) override;
  void OnReply(DevToolsConnection::ReplyCallback callback, Json result,
               std::string error) override;
  void OnDisconnected() override;

  // UI thread.
  void HandleEvent(const Json& message);
  void HandleEngineLost();
  // Reader thread: a request on the relay's path / a relay dialog; false
  // when the message is not the relay's.
  bool RouteToRelay(const std::string& method, const std::string& session_id,
                    const Json& params);
  // Closes not yet confirmed: asked again, or given up at their deadline.
  void CheckCloses();
  // Lets go of retired render children: those that have exited, or all of
  // them, waiting (bounded) for each (shutdown).
  enum class Reap { kExitedOnly, kWaitForAll };
  void ReapRetiredRenderProcesses(Reap which);
  BrowserImpl* BrowserForSession(const std::string& session_id);
  BrowserImpl* BrowserForTarget(const std::string& target_id);

  CefRefPtr<CefApp> app_;
  std::thread::id ui_thread_;
  bool alive_ = false;
  bool logging_enabled_ = true;
  std::string profile_dir_;
  std::unique_ptr<TempProfileDir> temp_profile_;  // when the profile is temporary

  std::unique_ptr<ChromiumProcess> process_;
  std::unique_ptr<DevToolsConnection> connection_;
  std::unique_ptr<FramePipeline> pipeline_;
  std::shared_ptr<CommandSender> sender_;
  std::shared_ptr<UiPoster> ui_poster_;
  std::unique_ptr<ResourceLoader> resources_;
  UiQueue queue_;

  // Browsers by id, until they have closed (UI thread).
  std::map<int, CefRefPtr<BrowserImpl>> browsers_;
  int next_browser_id_ = 1;

  // Session id -> browser id, and the browsers' relays; also read by the
  // reader thread.
  mutable std::mutex sessions_lock_;
  std::map<std::string, int> sessions_;
  std::map<int, std::shared_ptr<PageRelay>> relays_;
  const std::string relay_token_;

  CefRefPtr<cef_internal::CookieManagerImpl> cookies_;

  std::atomic<uint64_t> frames_of_unknown_sessions_{0};
  std::atomic<uint64_t> closes_unconfirmed_{0};
  std::atomic<uint64_t> closes_retried_{0};

  // The program render children run (empty: none are started), and the
  // children whose browser has let go of them but that have not exited.
  std::string render_program_;
  std::vector<std::shared_ptr<RenderProcessHost>> retired_renderers_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_ENGINE_H_
