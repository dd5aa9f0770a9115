// The back end of the API: what an engine supplies behind the entry points
// (CefInitialize, CefDoMessageLoopWork, CefShutdown, CreateBrowser, ...),
// which are written once in cef/common/api_front.cc with the rules they
// enforce (settings, the UI thread, the application's start-up hooks).
//
// Each engine library (cef: the headless engine; cef_scripted: the scripted
// one) implements EngineBackend and defines the two functions below, and
// compiles api_front.cc in; a binary links one of them.
#ifndef CEF_COMMON_ENGINE_BACKEND_H_
#define CEF_COMMON_ENGINE_BACKEND_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cef/include/cef_app.h"
#include "cef/include/cef_browser.h"
#include "cef/include/cef_client.h"
#include "cef/include/cef_command_line.h"
#include "cef/include/cef_cookie.h"

namespace cef_internal {

// What CefInitialize hands the engine once its checks have passed and the
// application has seen the command line and registered its schemes.
struct EngineStart {
  const CefMainArgs& args;
  const CefSettings& settings;
  CefRefPtr<CefApp> app;
  // The process's command line, and a copy as the application changed it
  // in OnBeforeCommandLineProcessing.
  CefRefPtr<CefCommandLine> original_command_line;
  CefRefPtr<CefCommandLine> command_line;
  // The schemes the application registered in OnRegisterCustomSchemes.
  std::vector<std::u16string> custom_schemes;
};

// One running engine, between CefInitialize and CefShutdown. UI thread,
// but for PostUi.
class EngineBackend {
 public:
  virtual ~EngineBackend() = default;

  // Any thread: work for the UI thread's next round, in order.
  virtual void PostUi(std::function<void()> task) = 0;
  // One round of CefDoMessageLoopWork.
  virtual void DoWork() = 0;
  // CefShutdown: closes every browser (OnBeforeClose last) and stops. The
  // front deletes the back end afterwards.
  virtual void Stop() = 0;
  // CefBrowserHost::CreateBrowser, called on the UI thread. The back end
  // refuses what BrowserRequestProblem names, and what it cannot do.
  virtual bool CreateBrowser(const CefWindowInfo& window_info, CefRefPtr<CefClient> client,
                             const CefString& url, const CefBrowserSettings& settings) = 0;
  virtual CefRefPtr<CefCookieManager> GetCookieManager() = 0;
};

// Defined by the engine library: starts the engine (null, logged, when it
// cannot), and runs a child process of the given type (CefExecuteProcess's
// exit code).
std::unique_ptr<EngineBackend> StartEngine(const EngineStart& start);
int RunEngineChildProcess(const std::string& type, const CefMainArgs& args,
                          CefRefPtr<CefApp> application);

// Why no engine can make this browser (empty: it can): the refusals every
// engine shares (no client or render handler, not windowless).
std::string BrowserRequestProblem(const CefWindowInfo& window_info, CefRefPtr<CefClient> client);

}  // namespace cef_internal

#endif  // CEF_COMMON_ENGINE_BACKEND_H_
