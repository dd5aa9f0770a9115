// The request and response objects both engines hand to resource handlers.
#ifndef CEF_COMMON_REQUEST_IMPL_H_
#define CEF_COMMON_REQUEST_IMPL_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "cef/include/cef_request.h"
#include "cef/include/cef_response.h"

namespace cef_internal {

// True when a and b are the same header name (ASCII case ignored).
bool SameHeaderName(const CefString& a, const CefString& b);

// CefRequest. The engine fills it with Set* and Init, then freezes it.
class RequestImpl : public CefRequest {
 public:
  // Everything an engine knows of a request, in one step (writable or not).
  void Init(const std::string& url, const std::string& method, const std::string& referrer,
            const HeaderMap& headers, uint64_t identifier);
  // Setters are ignored from now on.
  void Freeze();

  bool IsReadOnly() override;
  CefString GetURL() override;
  void SetURL(const CefString& url) override;
  CefString GetMethod() override;
  void SetMethod(const CefString& method) override;
  CefString GetReferrerURL() override;
  void GetHeaderMap(HeaderMap& headerMap) override;
  void SetHeaderMap(const HeaderMap& headerMap) override;
  CefString GetHeaderByName(const CefString& name) override;
  uint64_t GetIdentifier() override;

 private:
  std::mutex lock_;
  bool read_only_ = false;
  CefString url_;
  CefString method_ = "GET";
  CefString referrer_;
  HeaderMap headers_;
  uint64_t identifier_ = 0;

  IMPLEMENT_REFCOUNTING(RequestImpl);
};

class ResponseImpl : public CefResponse {
 public:
  // Setters are ignored from now on.
  void Freeze();

  bool IsReadOnly() override;
  cef_errorcode_t GetError() override;
  void SetError(cef_errorcode_t error) override;
  int GetStatus() override;
  void SetStatus(int status) override;
  CefString GetStatusText() override;
  void SetStatusText(const CefString& statusText) override;
  CefString GetMimeType() override;
  void SetMimeType(const CefString& mimeType) override;
  CefString GetCharset() override;
  void SetCharset(const CefString& charset) override;
  CefString GetHeaderByName(const CefString& name) override;
  void SetHeaderByName(const CefString& name, const CefString& value, bool overwrite) override;
  void GetHeaderMap(HeaderMap& headerMap) override;
  void SetHeaderMap(const HeaderMap& headerMap) override;

 private:
  std::mutex lock_;
  bool read_only_ = false;
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  CefString status_text_;
  CefString mime_type_;
  CefString charset_;
  HeaderMap headers_;

  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

}  // namespace cef_internal

#endif  // CEF_COMMON_REQUEST_IMPL_H_
