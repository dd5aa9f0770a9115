// Requests of a browser and the fate of its render process.
#ifndef CEF_INCLUDE_CEF_REQUEST_HANDLER_H_
#define CEF_INCLUDE_CEF_REQUEST_HANDLER_H_

#include "cef/include/cef_base.h"
#include "cef/include/cef_browser.h"
#include "cef/include/cef_frame.h"
#include "cef/include/cef_request.h"
#include "cef/include/cef_resource_handler.h"

class CefRequestHandler : public virtual CefBaseRefCounted {
 public:
  typedef cef_termination_status_t TerminationStatus;

  // On the engine's IO thread, for each resource request of the browser's
  // pages (documents, images, scripts, XHR, ...; not about: and data:
  // addresses, which never leave the engine): return a handler to answer
  // it, or null to let the engine load it as usual. frame is the frame
  // that asked (the main frame when the engine does not say, or when the
  // frame is too new to be known: the first document of an iframe that
  // was just added may come with the main frame). It may block
  // (the UI thread keeps running, later requests wait). On this thread,
  // browser and frame may be asked for their identity (GetIdentifier,
  // IsSame, IsMain, IsValid) and the frame for its URL and name; the rest
  // of their methods belong to the UI thread.
  virtual CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> /*browser*/,
                                                           CefRefPtr<CefFrame> /*frame*/,
                                                           CefRefPtr<CefRequest> /*request*/) {
    return nullptr;
  }

  // On the UI thread: the process rendering this browser's page ended
  // unexpectedly; the page stays blank until the next LoadURL.
  virtual void OnRenderProcessTerminated(CefRefPtr<CefBrowser> /*browser*/,
                                         TerminationStatus /*status*/) {}
};

#endif  // CEF_INCLUDE_CEF_REQUEST_HANDLER_H_
