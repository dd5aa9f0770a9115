// The API's process-wide entry points, once for every engine, over the
// engine's back end (cef/common/engine_backend.h). Compiled into each
// engine library.
#include <atomic>
#include <thread>

#include "cef/common/command_line.h"
#include "cef/common/engine_backend.h"
#include "cef/common/execute_process.h"
#include "cef/common/io_thread.h"
#include "cef/common/scheme_registrar.h"
#include "cef/include/cef_app.h"
#include "cef/include/cef_browser.h"
#include "cef/include/cef_cookie.h"
#include "cef/include/cef_task.h"
#include "ipc/base/logging.h"

namespace cef_internal {
namespace {

// Set by CefInitialize and cleared by CefShutdown, both on the UI thread;
// read on any thread.
std::atomic<EngineBackend*> g_backend{nullptr};
// A default-constructed id matches no running thread, so OnUiThread is false both before
// CefInitialize and after CefShutdown.
std::atomic<std::thread::id> g_ui_thread{};

bool OnUiThread() { return std::this_thread::get_id() == g_ui_thread.load(); }

// The running engine for a call that belongs to the UI thread; null, logged,
// before CefInitialize or off the UI thread.
EngineBackend* BackendForUiCall(const char* call) {
  // The engine is checked before the thread, so a call made before CefInitialize logs that,
  // whichever thread it comes from.
  EngineBackend* backend = g_backend;
  if (!backend) {
    LOG(ERROR) << call << " before CefInitialize";
    return nullptr;
  }
  if (!OnUiThread()) {
    LOG(ERROR) << call << " called off the UI thread";
    return nullptr;
  }
  return backend;
}

}  // namespace

// The client is checked first: a null client gets the render-handler message even when the window
// is also not windowless.
std::string BrowserRequestProblem(const CefWindowInfo& window_info, CefRefPtr<CefClient> client) {
  if (!client || !client->GetRenderHandler()) return "a client with a render handler is required";
  if (!window_info.windowless_rendering_enabled) return "only windowless browsers are supported";
  return std::string();
}

}  // namespace cef_internal

using cef_internal::g_backend;

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* /*windows_sandbox_info*/) {
  std::string type;
  // When BeginChildProcess returns false, -1 goes back to the caller; otherwise the exit code is
  // the engine's child run.
  if (!cef_internal::BeginChildProcess(args, application, &type)) return -1;
  return cef_internal::RunEngineChildProcess(type, args, application);
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* /*windows_sandbox_info*/) {
  if (g_backend) {
    LOG(ERROR) << "CefInitialize: already initialized";
    return false;
  }
  // A settings struct whose size differs from the one compiled here is refused rather than read
  // with the wrong layout.
  if (settings.size != sizeof(cef_settings_t)) {
    LOG(ERROR) << "CefInitialize: settings size " << settings.size << ", expected "
               << sizeof(cef_settings_t);
    return false;
  }
  if (settings.multi_threaded_message_loop) {
    LOG(ERROR) << "CefInitialize: only the single-threaded message loop is supported";
    return false;
  }
  // With argc 0 the global command line is left as it was.
  if (args.argc > 0) cef_internal::InitGlobalCommandLine(args.argc, args.argv);
  CefRefPtr<CefCommandLine> original = CefCommandLine::GetGlobalCommandLine();
  // The application edits only the copy in command_line; original_command_line keeps the process's
  // own arguments.
  cef_internal::EngineStart start{args, settings, application, original, original->Copy(), {}};
  if (application) {
    // The empty process type is the one for the browser process.
    application->OnBeforeCommandLineProcessing(CefString(), start.command_line);
    CefRefPtr<cef_internal::SchemeRegistrarImpl> registrar =
        new cef_internal::SchemeRegistrarImpl();
    application->OnRegisterCustomSchemes(registrar.get());
    start.custom_schemes = registrar->schemes();
  }
  // The UI thread is recorded before the engine starts and is reset if it fails, so that no thread
  // counts as the UI thread while no engine runs.
  cef_internal::g_ui_thread = std::this_thread::get_id();
  std::unique_ptr<cef_internal::EngineBackend> backend = cef_internal::StartEngine(start);
  if (!backend) {
    cef_internal::g_ui_thread = std::thread::id();
    return false;
  }
  // The application's first callback, in the first round.
  backend->PostUi([application] {
    if (!application) return;
    if (auto handler = application->GetBrowserProcessHandler()) handler->OnContextInitialized();
  });
  // The global is published only once the engine has started, and takes ownership of it;
  // CefShutdown deletes it.
  g_backend = backend.release();
  return true;
}

void CefDoMessageLoopWork() {
  // Returning here keeps calls made before initialization silent, since BackendForUiCall would log
  // them.
  if (!g_backend) return;
  if (cef_internal::EngineBackend* backend = cef_internal::BackendForUiCall("CefDoMessageLoopWork")) {
    backend->DoWork();
  }
}

void CefShutdown() {
  // A repeated CefShutdown returns here without logging.
  if (!g_backend) return;
  cef_internal::EngineBackend* backend = cef_internal::BackendForUiCall("CefShutdown");
  if (!backend) return;
  // Stop runs while the engine is still published; the global is cleared before the delete.
  backend->Stop();
  g_backend = nullptr;
  delete backend;
  cef_internal::g_ui_thread = std::thread::id();
}

bool CefCurrentlyOn(CefThreadId thread_id) {
  switch (thread_id) {
    case TID_UI:
      // TID_UI holds only while an engine runs, even on the thread that called CefInitialize.
      return g_backend.load() && cef_internal::OnUiThread();
    case TID_IO:
      // TID_IO does not depend on the engine: any thread that marked itself counts.
      return cef_internal::OnIoThread();
    default:
      return false;
  }
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  cef_internal::EngineBackend* backend = g_backend;
  if (!backend) return nullptr;
  // The callback runs at once, before the manager is returned, and is not called at all when no
  // engine runs.
  if (callback) callback->OnComplete();
  return backend->GetCookieManager();
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> request_context) {
  cef_internal::EngineBackend* backend = cef_internal::BackendForUiCall("CreateBrowser");
  if (!backend) return false;
  // The request context is ignored and the browser is still made.
  if (request_context) LOG(WARNING) << "CreateBrowser: request contexts are not supported";
  return backend->CreateBrowser(windowInfo, client, url, settings);
}
