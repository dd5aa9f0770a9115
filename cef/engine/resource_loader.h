// Resource interception for the real engine: the engine's IO thread, where
// every paused request of an intercepted page meets the client's
// GetResourceHandler, and where resource handlers run and may block.
//
// A page is intercepted when its client has a request handler: its session
// then has the Fetch domain enabled for every URL at the request stage.
// Each Fetch.requestPaused goes straight from the DevTools reader to this
// thread (never through the UI thread, so a busy or blocked UI delays no
// request and a blocked handler stalls no UI work) and is answered with
// Fetch.continueRequest (no handler), Fetch.fulfillRequest or
// Fetch.failRequest.
//
// One IO thread for all browsers: while a handler blocks it, later
// intercepted requests (of every page) wait.
#ifndef CEF_ENGINE_RESOURCE_LOADER_H_
#define CEF_ENGINE_RESOURCE_LOADER_H_

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "cef/engine/json_util.h"
#include "cef/engine/ui_queue.h"
#include "cef/include/cef_client.h"

namespace cef_engine {

class BrowserImpl;
class CommandSender;

class ResourceLoader {
 public:
  // Commands go through sender, which may be detached before Stop. The
  // loader's references to browsers and clients are let go on the UI
  // thread, through ui (the application's objects are released there);
  // only once ui is detached (the engine has gone, a thread was left
  // behind) are they released on the IO thread.
  ResourceLoader(std::shared_ptr<CommandSender> sender, std::shared_ptr<UiPoster> ui);
  ~ResourceLoader();  // Stop(0)
  ResourceLoader(const ResourceLoader&) = delete;
  ResourceLoader& operator=(const ResourceLoader&) = delete;

  // Starts the IO thread.
  void Start();

  // Ends the IO thread. Requests not answered yet are abandoned (handlers
  // get Cancel). A handler call in progress is given up to wait to return;
  // when it does not, the thread is left behind to end by itself once it
  // does (it then touches nothing but its own state and sends nothing) and
  // Stop returns false. UI thread; idempotent.
  bool Stop(std::chrono::milliseconds wait);

  // UI thread: the page of browser on session_id is intercepted for
  // client, from now until RemoveBrowser. Call before enabling Fetch.
  void AddBrowser(const std::string& session_id, CefRefPtr<BrowserImpl> browser,
                  CefRefPtr<CefClient> client);
  // Any thread: the session has gone; its requests still in the handlers'
  // hands are abandoned on the IO thread (Cancel). Unknown sessions are
  // ignored.
  void RemoveBrowser(const std::string& session_id);

  // DevTools reader: a Fetch.requestPaused event of session_id.
  void OnRequestPaused(const std::string& session_id, Json params);

  struct Core;

 private:
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

// The protocol's error reason for a failed request (Network.ErrorReason).
const char* FetchErrorReason(cef_errorcode_t error);

// Standard base64 with padding.
std::string EncodeBase64(const std::string& bytes);

}  // namespace cef_engine

#endif  // CEF_ENGINE_RESOURCE_LOADER_H_
