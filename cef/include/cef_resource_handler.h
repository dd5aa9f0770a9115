// A handler that answers one resource request in place of the network.
#ifndef CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
#define CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_

#include <cstdint>

#include "cef/include/cef_base.h"
#include "cef/include/cef_callback.h"
#include "cef/include/cef_request.h"
#include "cef/include/cef_response.h"

// One object per request. Every method runs on the engine's IO thread, one
// at a time, and may block it (the UI thread keeps running; other
// intercepted requests wait). The engine calls, in order:
//
//   ProcessRequest; once the callback's Continue has come:
//   GetResponseHeaders; then, unless there is no body to read,
//   ReadResponse until it returns false or response_length bytes are in.
//
// Cancel comes instead of the next step when the request is abandoned from
// outside (its browser closed, the layer shut down).
class CefResourceHandler : public virtual CefBaseRefCounted {
 public:
  // Starts on request. Return true and call callback->Continue (now or
  // later, from any thread) once the response headers are known, or
  // callback->Cancel to fail the request (net::ERR_ABORTED). Return false
  // to fail it at once (net::ERR_FAILED).
  virtual bool ProcessRequest(CefRefPtr<CefRequest> request,
                              CefRefPtr<CefCallback> callback) = 0;

  // Describes the response: status, status text, MIME type, charset and
  // headers in response (status 0 is taken as 200; an error set with
  // SetError fails the request with it). response_length: the body's size
  // in bytes, or -1 (the value on entry) when unknown, to read until
  // ReadResponse returns false; 0 means no body. A non-empty redirectUrl
  // answers with a redirect there instead (302 unless the status is
  // another 3xx); the body is then not read.
  virtual void GetResponseHeaders(CefRefPtr<CefResponse> response, int64_t& response_length,
                                  CefString& redirectUrl) = 0;

  // Copies up to bytes_to_read bytes of the body into data_out and sets
  // bytes_read. Return true with bytes_read > 0 for data; true with
  // bytes_read 0 when data will come later: call callback->Continue then
  // (ReadResponse follows again) or Cancel to fail the request. Return
  // false when the body is complete.
  virtual bool ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                            CefRefPtr<CefCallback> callback) = 0;

  // Whether cookies may go with the request. An intercepted request never
  // reaches the network, so the layer does not ask.
  virtual bool CanGetCookie(const CefCookie& /*cookie*/) { return true; }

  // Asked for each Set-Cookie header of the response (after
  // GetResponseHeaders); false drops that header, so the engine does not
  // store the cookie.
  virtual bool CanSetCookie(const CefCookie& /*cookie*/) { return true; }

  // The request was abandoned; no further calls follow.
  virtual void Cancel() = 0;
};

#endif  // CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
