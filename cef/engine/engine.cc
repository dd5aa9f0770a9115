/*
 * Runs the headless Chromium process behind the CEF API and carries data between its DevTools pipe
 * and the UI thread. Start prepares a profile directory, builds the command line, launches the
 * process, then builds the frame pipeline, command sender, UI poster and resource loader before
 * the connection's reader starts. On the reader thread, OnEvent sends screencast frames to the
 * pipeline, relay traffic to page relays and paused requests to the resource loader, and queues
 * everything else for HandleEvent on the UI thread. Stop closes browsers within a deadline, ends
 * the process, then detaches and tears down the parts in order.
 */
#include "cef/engine/engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <filesystem>
#include <utility>

#include "cef/common/command_line.h"
#include "cef/common/scheme_registrar.h"
#include "cef/engine/browser_impl.h"
#include "cef/engine/child_process.h"
#include "ipc/base/logging.h"
#include "ipc/base/platform/process.h"

namespace cef_engine {
namespace {

// Set by StartEngine only after Start succeeds and cleared first thing in Stop, so Get returns
// null during a failed start and during shutdown.
Engine* g_engine = nullptr;

// 128 random bits as hex.
std::string MakeRelayToken() {
  // Four draws, each written as eight zero-padded hex digits into a nine-byte buffer (snprintf
  // keeps the terminator), give a 32-character token.
  std::random_device random;
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof(part), "%08x", static_cast<unsigned>(random()));
    token += part;
  }
  return token;
}

constexpr char kDefaultChromium[] = "/usr/lib/chromium/chromium-headless-shell";
// Temporary profiles (when the settings give no cache path).
constexpr char kTempProfilePrefix[] = "vemo-profile-";
// Stop waits up to kCloseWait for browsers to confirm their close, and kExitWait twice at most:
// after Browser.close and again after a kill.
constexpr auto kCloseWait = std::chrono::seconds(3);
constexpr auto kExitWait = std::chrono::seconds(3);
// How often CefShutdown looks at closes the engine has not confirmed.
constexpr auto kCloseCheck = std::chrono::milliseconds(50);
// How long CefShutdown waits for a resource handler that blocks.
constexpr auto kIoStopWait = std::chrono::milliseconds(1500);

// A set, non-empty VEMO_CHROMIUM overrides the default path; an unset or empty variable falls back
// to it.
std::string ChromiumPath() {
  const char* env = std::getenv("VEMO_CHROMIUM");
  return env && *env ? env : kDefaultChromium;
}

}  // namespace

Engine* Engine::Get() { return g_engine; }

// The constructing thread becomes the UI thread that OnUiThread compares against, so the engine
// must be built on the thread that later runs DoWork.
Engine::Engine(const CefSettings& settings, CefRefPtr<CefApp> app)
    : app_(app),
      ui_thread_(std::this_thread::get_id()),
      logging_enabled_(settings.log_severity != LOGSEVERITY_DISABLE),
      relay_token_(MakeRelayToken()),
      cookies_(new cef_internal::CookieManagerImpl()) {}

Engine::~Engine() = default;

}  // namespace cef_engine

// On failure Stop undoes whatever Start got done (process, temporary profile) and null is
// returned; the global pointer is set only for an engine that started.
std::unique_ptr<cef_internal::EngineBackend> cef_internal::StartEngine(const EngineStart& start) {
  if (start.settings.remote_debugging_port) {
    LOG(WARNING) << "CefInitialize: remote_debugging_port ignored";
  }
  auto engine = std::unique_ptr<cef_engine::Engine>(new cef_engine::Engine(start.settings, start.app));
  if (!engine->Start(start)) {
    engine->Stop();
    return nullptr;
  }
  cef_engine::g_engine = engine.get();
  return engine;
}

int cef_internal::RunEngineChildProcess(const std::string& type, const CefMainArgs& args,
                                        CefRefPtr<CefApp> application) {
  return cef_engine::RunChildProcess(type, args, application);
}

namespace cef_engine {

// The order matters: pipeline_ and resources_ are used by OnEvent on the reader thread, so they
// exist before connection_->Start lets events arrive. Any early return leaves cleanup to the
// caller's Stop.
bool Engine::Start(const cef_internal::EngineStart& start) {
  const CefSettings& settings = start.settings;
  CefRefPtr<CefCommandLine> original = start.original_command_line;
  CefRefPtr<CefCommandLine> line = start.command_line;

  profile_dir_ = CefString(&settings.cache_path).ToString();
  // Stale temporary profiles are removed before a new one is made; create_directories below
  // accepts a directory that already exists and reports errors through ec instead of throwing.
  if (profile_dir_.empty()) {
    // Profiles of processes that were killed are removed by the next start.
    RemoveAbandonedTempDirs(kTempProfilePrefix);
    temp_profile_ = TempProfileDir::Create(kTempProfilePrefix);
    if (!temp_profile_) return false;
    profile_dir_ = temp_profile_->path();
  } else {
    std::error_code ec;
    std::filesystem::create_directories(profile_dir_, ec);
    if (ec) {
      LOG(ERROR) << "CefInitialize: cannot create the cache path " << profile_dir_ << ": "
                 << ec.message();
      return false;
    }
  }

  // Off the network it cannot reach, no first-run or background work, the
  // DevTools connection on fd 3/4, popups blocked by the engine itself.
  std::vector<std::string> flags = {
      "--headless",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profile_dir_,
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-default-apps",
      "--disable-breakpad",
      "--mute-audio",
      "--block-new-web-contents",
      "--force-color-profile=srgb",
      "--allow-file-access-from-files",
  };
  // Running as root forces --no-sandbox even when the settings did not ask for it.
  if (settings.no_sandbox || RunningAsRoot()) flags.push_back("--no-sandbox");
  if (SharedMemoryFileSystemIsSmall()) flags.push_back("--disable-dev-shm-usage");
  if (settings.ignore_certificate_errors) flags.push_back("--ignore-certificate-errors");
  std::string user_agent = CefString(&settings.user_agent).ToString();
  if (!user_agent.empty()) flags.push_back("--user-agent=" + user_agent);
  std::string locale = CefString(&settings.locale).ToString();
  if (!locale.empty()) flags.push_back("--lang=" + locale);
  // Switches the application added in OnBeforeCommandLineProcessing.
  if (auto* added = dynamic_cast<cef_internal::CommandLineImpl*>(line.get())) {
    for (const auto& [name, value] : added->switches()) {
      if (original->HasSwitch(name)) continue;
      std::string flag = "--" + CefString(name).ToString();
      if (!value.empty()) flag += "=" + CefString(value).ToString();
      flags.push_back(flag);
    }
  }

  const std::string program = ChromiumPath();
  std::string error;
  process_ = ChromiumProcess::Launch(program, flags, &error);
  if (!process_) {
    LOG(ERROR) << "CefInitialize: the engine cannot be started: " << error;
    return false;
  }
  // Set before the Browser.getVersion call below, since Send refuses to send while alive_ is
  // false.
  alive_ = true;
  // render_program_ stays empty unless the application has a render-process handler, which makes
  // StartRenderProcess return null; with no subprocess path set, this executable is used.
  if (app_ && app_->GetRenderProcessHandler()) {
    render_program_ = CefString(&settings.browser_subprocess_path).ToString();
    if (render_program_.empty()) render_program_ = ipcbase::platform::ExecutablePath().string();
  }
  // The callback runs on the decoder thread; it posts to the UI thread and looks the browser up by
  // id there, so a browser closed meanwhile gets no paint.
  pipeline_ = std::make_unique<FramePipeline>([this](int browser_id) {
    PostUi([this, browser_id] {
      auto it = browsers_.find(browser_id);
      if (it != browsers_.end()) it->second->DeliverPaint();
    });
  });
  pipeline_->Start();
  connection_ = std::make_unique<DevToolsConnection>(process_.get(), this);
  // sender_ and ui_poster_ are shared so objects that outlive the engine can hold them; Stop
  // detaches both, after which their sends and posts do nothing.
  sender_ = std::make_shared<CommandSender>(connection_.get());
  ui_poster_ = std::make_shared<UiPoster>(&queue_);
  resources_ = std::make_unique<ResourceLoader>(sender_, ui_poster_);
  resources_->Start();
  connection_->Start();
  // Only a successful reply is logged; an error is dropped.
  Send("Browser.getVersion", Json::object(), "", [](const Json& r, const std::string& e) {
    if (e.empty()) LOG(INFO) << "engine " << GetString(r, "product") << " is up";
  });
  LOG(INFO) << "engine started: " << program << " (pid " << process_->pid() << "), profile "
            << profile_dir_;
  return true;
}

// Each browser loop below walks a copy holding a reference to every browser, so browsers erased
// from browsers_ by the calls or queued tasks stay alive and do not invalidate the iteration.
void Engine::Stop() {
  if (g_engine == this) g_engine = nullptr;
  // Close what is open and let the engine confirm, within a bound.
  std::vector<CefRefPtr<BrowserImpl>> open;
  for (auto& [id, browser] : browsers_) open.push_back(browser);
  for (auto& browser : open) browser->CloseForShutdown();
  auto deadline = std::chrono::steady_clock::now() + kCloseWait;
  // Ends when every browser is forgotten, the engine is lost or the deadline passes; each wait
  // lasts at most kCloseCheck, so with 3 s and 50 ms CheckCloses runs about 60 times.
  while (!browsers_.empty() && alive_ && std::chrono::steady_clock::now() < deadline) {
    // Woken now and then to ask again a close the engine has not confirmed.
    queue_.WaitForWork(std::min(deadline, std::chrono::steady_clock::now() + kCloseCheck));
    queue_.RunPending();
    CheckCloses();
  }
  open.clear();
  for (auto& [id, browser] : browsers_) open.push_back(browser);
  // Browsers still open after the wait are finished without the engine's confirmation.
  for (auto& browser : open) browser->Finish();
  open.clear();
  // The reader must not wait for room in a queue nobody runs any more.
  queue_.Unblock();
  // Blocks until every retired render child has been let go.
  ReapRetiredRenderProcesses(Reap::kWaitForAll);

  if (resources_) resources_->Stop(kIoStopWait);
  if (process_) {
    // Browser.close is sent only while the engine lives; with both waits the process gets up to 6
    // s before the last error is logged.
    if (connection_ && alive_) connection_->Send("Browser.close", Json::object());
    if (!process_->WaitForExit(kExitWait)) {
      LOG(WARNING) << "the engine did not exit when asked; killing it";
      process_->Kill();
      if (!process_->WaitForExit(kExitWait)) LOG(ERROR) << "the engine did not exit";
    }
  }
  // Detached before the connection stops, so holders outside the engine stop sending into a
  // connection being torn down.
  if (sender_) sender_->Detach();
  // What an IO thread left behind still holds is released there from now.
  if (ui_poster_) ui_poster_->Detach();
  if (connection_) connection_->Stop();
  if (pipeline_) pipeline_->Stop();
  // Tasks still queued are dropped without running.
  queue_.Clear();
  resources_.reset();
  connection_.reset();
  process_.reset();
  alive_ = false;
  temp_profile_.reset();  // removed
  app_ = nullptr;
}

// One round of UI work: queued tasks, exited render children (only when some are retired) and
// close deadlines.
void Engine::DoWork() {
  queue_.RunPending();
  if (!retired_renderers_.empty()) ReapRetiredRenderProcesses(Reap::kExitedOnly);
  CheckCloses();
}

// Walks a copy for the same reason as Stop: a deadline can end a browser and change browsers_.
void Engine::CheckCloses() {
  if (browsers_.empty()) return;
  auto now = std::chrono::steady_clock::now();
  std::vector<CefRefPtr<BrowserImpl>> open;
  for (auto& [id, browser] : browsers_) open.push_back(browser);
  for (auto& browser : open) browser->CheckCloseDeadline(now);
}

// Also false when the connection's Send returns zero; in both cases the callback never runs.
bool Engine::Send(std::string_view method, Json params, const std::string& session_id,
                  ReplyCallback callback) {
  if (!alive_ || !connection_) return false;
  return connection_->Send(method, std::move(params), session_id, std::move(callback)) != 0;
}

bool Engine::CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                           const CefString& url, const CefBrowserSettings& settings) {
  if (!alive_) {
    LOG(ERROR) << "CreateBrowser: the engine is not running";
    return false;
  }
  if (std::string problem = cef_internal::BrowserRequestProblem(window_info, client);
      !problem.empty()) {
    LOG(ERROR) << "CreateBrowser: " << problem;
    return false;
  }
  if (settings.universal_access_from_file_urls == STATE_ENABLED ||
      settings.web_security == STATE_DISABLED) {
    LOG(WARNING) << "CreateBrowser: universal file access and disabled web security "
                    "are not supported; ignored";
  }
  // Ids start at 1 and are never reused; OnEvent relies on 0 meaning that no browser owns a
  // session.
  int id = next_browser_id_++;
  CefRefPtr<BrowserImpl> browser =
      new BrowserImpl(this, id, client, window_info.transparent_painting_enabled != 0, settings,
                      url.ToString());
  // The browser is registered before StartCreation runs, so events for it can already find it.
  browsers_[id] = browser;
  // Started in the next round: the render handler is asked outside the
  // application's own call.
  PostUi([browser] { browser->StartCreation(); });
  return true;
}

// The child gets "--type=renderer" and "--renderer-client-id=<browser id>"; the handler may
// rewrite the line, so the program is checked after it.
std::shared_ptr<RenderProcessHost> Engine::StartRenderProcess(
    int browser_id, int generation, RenderProcessHost::MessageCallback on_message) {
  if (render_program_.empty()) return nullptr;
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->SetProgram(render_program_);
  line->AppendSwitchWithValue("type", "renderer");
  line->AppendSwitchWithValue("renderer-client-id", std::to_string(browser_id));
  CefRefPtr<CefBrowserProcessHandler> handler = app_ ? app_->GetBrowserProcessHandler() : nullptr;
  if (handler) handler->OnBeforeChildProcessLaunch(line);
  std::vector<CefString> words;
  line->GetArgv(words);
  std::vector<std::string> argv;
  for (const CefString& word : words) argv.push_back(word.ToString());
  if (argv.empty() || argv[0].empty()) {
    LOG(ERROR) << "render process for browser " << browser_id << ": no program to run";
    return nullptr;
  }
  std::shared_ptr<RenderProcessHost> host = RenderProcessHost::Start(
      argv, handler, std::move(on_message), [this, browser_id, generation] {
        PostUi([this, browser_id, generation] {
          auto it = browsers_.find(browser_id);
          if (it != browsers_.end()) it->second->OnRenderProcessLost(generation);
        });
      });
  if (host) {
    LOG(INFO) << "render process " << host->pid() << " started for browser " << browser_id;
  }
  return host;
}

void Engine::RegisterRelay(int browser_id, std::shared_ptr<PageRelay> relay) {
  std::lock_guard<std::mutex> hold(sessions_lock_);
  relays_[browser_id] = std::move(relay);
}

void Engine::UnregisterRelay(int browser_id) {
  // Declared before the lock guard, so it is destroyed after the lock is released and the relay is
  // freed outside it.
  std::shared_ptr<PageRelay> gone;  // released outside the lock
  std::lock_guard<std::mutex> hold(sessions_lock_);
  auto it = relays_.find(browser_id);
  if (it == relays_.end()) return;
  gone = std::move(it->second);
  relays_.erase(it);
}

bool Engine::RouteToRelay(const std::string& method, const std::string& session_id,
                          const Json& params) {
  // A request counts only when its URL is on the relay path; a dialog only when it is a prompt
  // whose message begins with the token's marker (rfind at position 0 tests the prefix).
  const bool request = method == "Fetch.requestPaused" &&
                       IsOnRelayPath(GetString(GetObject(params, "request"), "url"));
  const bool dialog = method == "Page.javascriptDialogOpening" &&
                      GetString(params, "type") == "prompt" &&
                      GetString(params, "message").rfind(RelayDialogMarker(relay_token_), 0) == 0;
  if (!request && !dialog) return false;
  std::shared_ptr<PageRelay> relay;
  {
    // Session to browser to relay is resolved under the lock, but the relay is called after it is
    // released.
    std::lock_guard<std::mutex> hold(sessions_lock_);
    auto session = sessions_.find(session_id);
    if (session != sessions_.end()) {
      auto it = relays_.find(session->second);
      if (it != relays_.end()) relay = it->second;
    }
  }
  if (relay && request) {
    relay->OnRequest(session_id, params, relay_token_);
  } else if (relay) {
    relay->OnDialog(session_id, params, relay_token_);
  } else if (request) {
    // No relay for it (a browser that has closed): the page goes on.
    connection_->Send("Fetch.failRequest",
                      {{"requestId", GetString(params, "requestId")}, {"errorReason", "Aborted"}},
                      session_id);
  } else {
    // A relay dialog with no relay is dismissed so the page does not wait on it.
    connection_->Send("Page.handleJavaScriptDialog", {{"accept", false}}, session_id);
  }
  // True for any message that was the relay's, handled or refused, so OnEvent does not pass it on.
  return true;
}

// The link is closed now; the host stays listed until its process is seen to exit.
void Engine::RetireRenderProcess(std::shared_ptr<RenderProcessHost> host) {
  if (!host) return;
  host->Close();
  retired_renderers_.push_back(std::move(host));
}

void Engine::ReapRetiredRenderProcesses(Reap which) {
  if (which == Reap::kWaitForAll) {
    // Destroying a host waits for its child; every link is already closed,
    // so the children end side by side.
    retired_renderers_.clear();
    return;
  }
  // Only hosts whose child has exited are dropped; the rest wait for a later DoWork.
  std::erase_if(retired_renderers_, [](const std::shared_ptr<RenderProcessHost>& host) {
    return host->Exited();
  });
}

// The sessions map is read by the reader thread, hence the lock even on the UI thread.
void Engine::RegisterSession(const std::string& session_id, int browser_id) {
  std::lock_guard<std::mutex> hold(sessions_lock_);
  sessions_[session_id] = browser_id;
}

void Engine::UnregisterSession(const std::string& session_id) {
  {
    std::lock_guard<std::mutex> hold(sessions_lock_);
    sessions_.erase(session_id);
  }
  // The resource loader is told after the lock is released.
  if (resources_) resources_->RemoveBrowser(session_id);
}

void Engine::ForgetBrowser(int browser_id) { browsers_.erase(browser_id); }

// The lock covers only the sessions lookup; browsers_ belongs to the UI thread and is read
// unlocked.
BrowserImpl* Engine::BrowserForSession(const std::string& session_id) {
  int id = 0;
  {
    std::lock_guard<std::mutex> hold(sessions_lock_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return nullptr;
    id = it->second;
  }
  auto it = browsers_.find(id);
  return it == browsers_.end() ? nullptr : it->second.get();
}

BrowserImpl* Engine::BrowserForTarget(const std::string& target_id) {
  for (auto& [id, browser] : browsers_) {
    if (browser->target_id() == target_id) return browser.get();
  }
  return nullptr;
}

// Runs on the reader thread, so the screencast lookup takes the sessions lock itself.
void Engine::OnEvent(Json message) {
  // Frames go to the decoder without a detour through the UI thread, and
  // are acknowledged at once so that the engine renders the next one while
  // this one is decoded.
  const std::string method = GetString(message, "method");
  if (method == "Page.screencastFrame") {
    const std::string session_id = GetString(message, "sessionId");
    int browser_id = 0;
    {
      std::lock_guard<std::mutex> hold(sessions_lock_);
      auto it = sessions_.find(session_id);
      if (it != sessions_.end()) browser_id = it->second;
    }
    Json& params = message["params"];
    if (!params.is_object()) return;
    // A session no browser owns (a page whose close the engine never
    // carried out) gets no acknowledgement, and so stops sending.
    if (!browser_id) {
      ++frames_of_unknown_sessions_;
      return;
    }
    // The acknowledgement goes out before decoding, and the image string is moved out of the
    // message, not copied, into the pipeline.
    connection_->Send("Page.screencastFrameAck", {{"sessionId", GetInt(params, "sessionId")}},
                      session_id);
    Json& data = params["data"];
    if (data.is_string()) {
      pipeline_->Submit(browser_id, std::move(data.get_ref<std::string&>()));
    }
    return;
  }
  // The page relay's requests and dialogs go to it without waiting for the
  // UI (which never sees them), other paused requests to the IO thread.
  if ((method == "Fetch.requestPaused" || method == "Page.javascriptDialogOpening") &&
      RouteToRelay(method, GetString(message, "sessionId"), GetObject(message, "params"))) {
    return;
  }
  // Paused requests not taken by a relay go to the resource loader, never to the UI queue.
  if (method == "Fetch.requestPaused") {
    resources_->OnRequestPaused(GetString(message, "sessionId"), std::move(message["params"]));
    return;
  }
  // Held by a shared_ptr so the task, which std::function must be able to copy, does not copy the
  // message; PostWhenRoom can block this reader while the UI queue is full.
  auto shared = std::make_shared<Json>(std::move(message));
  queue_.PostWhenRoom([this, shared] { HandleEvent(*shared); });
}

// Replies take the same route as events, so a callback always runs on the UI thread, in order with
// them.
void Engine::OnReply(DevToolsConnection::ReplyCallback callback, Json result, std::string error) {
  auto shared = std::make_shared<Json>(std::move(result));
  queue_.PostWhenRoom([callback = std::move(callback), shared, error = std::move(error)] {
    callback(*shared, error);
  });
}

void Engine::OnDisconnected() {
  PostUi([this] { HandleEngineLost(); });
}

// An event on a session goes to the browser owning it; Inspector.detached ends the browser only on
// its own page session, while on an iframe's session it is handled like any other event. keep
// holds the browser alive in case OnTargetGone leads to ForgetBrowser.
void Engine::HandleEvent(const Json& message) {
  const std::string method = GetString(message, "method");
  const Json& params = GetObject(message, "params");
  const std::string session_id = GetString(message, "sessionId");
  if (!session_id.empty()) {
    if (BrowserImpl* browser = BrowserForSession(session_id)) {
      CefRefPtr<BrowserImpl> keep = browser;
      if (method == "Inspector.detached" && session_id == keep->session_id()) {
        keep->OnTargetGone();
      } else {
        keep->HandleEvent(session_id, method, params);
      }
    }
    return;
  }
  if (method == "Target.detachedFromTarget") {
    // Only the end of a page session ends its browser; an iframe's session
    // ends with an event on its parent's session.
    const std::string detached = GetString(params, "sessionId");
    BrowserImpl* browser = BrowserForSession(detached);
    if (browser && browser->session_id() == detached) {
      CefRefPtr<BrowserImpl> keep = browser;
      keep->OnTargetGone();
    }
  } else if (method == "Target.targetDestroyed") {
    if (BrowserImpl* browser = BrowserForTarget(GetString(params, "targetId"))) {
      CefRefPtr<BrowserImpl> keep = browser;
      keep->OnTargetGone();
    }
  }
}

// alive_ makes this run once; the zero wait reads an exit code without blocking, and -1 is logged
// when the process has not exited yet.
void Engine::HandleEngineLost() {
  if (!alive_) return;
  alive_ = false;
  int code = -1;
  if (process_ && process_->WaitForExit(std::chrono::milliseconds(0))) code = process_->exit_code();
  LOG(ERROR) << "the engine has gone (exit code " << code << "); its browsers are closed";
  std::vector<CefRefPtr<BrowserImpl>> open;
  for (auto& [id, browser] : browsers_) open.push_back(browser);
  for (auto& browser : open) browser->OnTargetGone();
}

}  // namespace cef_engine
