// The API's process-wide functions over the headless engine.
#include "cef/common/command_line.h"
#include "cef/common/execute_process.h"
#include "cef/engine/child_process.h"
#include "cef/engine/engine.h"
#include "cef/engine/io_thread.h"
#include "cef/include/cef_app.h"
#include "cef/include/cef_browser.h"
#include "cef/include/cef_cookie.h"
#include "cef/include/cef_task.h"
#include "ipc/base/logging.h"

using cef_engine::Engine;

// Returns -1 without running anything when BeginChildProcess finds no child process to start,
// which tells the caller to go on as the main process; otherwise it runs the child of the type
// BeginChildProcess found and returns whatever RunChildProcess returns.
int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* /*windows_sandbox_info*/) {
  std::string type;
  if (!cef_internal::BeginChildProcess(args, application, &type)) return -1;
  return cef_engine::RunChildProcess(type, args, application);
}

bool CefInitialize(const CefMainArgs& args, const CefSettings& settings,
                   CefRefPtr<CefApp> application, void* /*windows_sandbox_info*/) {
  return Engine::Initialize(args, settings, application);
}

void CefShutdown() { Engine::Shutdown(); }

// Without an engine (before CefInitialize or after CefShutdown) this does nothing. A call from any
// thread but the UI thread is logged and ignored, because the engine's work is done on the UI
// thread.
void CefDoMessageLoopWork() {
  Engine* engine = Engine::Get();
  if (!engine) return;
  if (!engine->OnUiThread()) {
    LOG(ERROR) << "CefDoMessageLoopWork called off the UI thread";
    return;
  }
  engine->DoWork();
}

bool CefCurrentlyOn(CefThreadId thread_id) {
  // The IO thread is answered without an engine. TID_UI needs a running engine, and every other
  // thread id is reported false.
  if (thread_id == TID_IO) return cef_engine::OnIoThread();
  Engine* engine = Engine::Get();
  return thread_id == TID_UI && engine && engine->OnUiThread();
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(
    CefRefPtr<CefCompletionCallback> callback) {
  Engine* engine = Engine::Get();
  // Without an engine the callback is never run and null is returned. With one, the callback
  // completes at once, before the manager is returned.
  if (!engine) return nullptr;
  if (callback) callback->OnComplete();
  return engine->cookie_manager().get();
}

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext> request_context) {
  Engine* engine = Engine::Get();
  if (!engine) {
    LOG(ERROR) << "CreateBrowser before CefInitialize";
    return false;
  }
  if (!engine->OnUiThread()) {
    LOG(ERROR) << "CreateBrowser called off the UI thread";
    return false;
  }
  // The request context is otherwise ignored: the browser uses the engine's own settings, and the
  // result is the engine's.
  if (request_context) LOG(WARNING) << "CreateBrowser: request contexts are not supported";
  return engine->CreateBrowser(windowInfo, client, url, settings);
}
