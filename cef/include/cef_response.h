// The response a resource handler describes in GetResponseHeaders.
#ifndef CEF_INCLUDE_CEF_RESPONSE_H_
#define CEF_INCLUDE_CEF_RESPONSE_H_

#include <map>

#include "cef/include/cef_base.h"

// Any thread, one at a time.
class CefResponse : public virtual CefBaseRefCounted {
 public:
  typedef std::multimap<CefString, CefString> HeaderMap;

  // A new, writable response: status 0 (taken as 200), no error, no
  // headers.
  static CefRefPtr<CefResponse> Create();

  // True for a response that can no longer be changed (setters ignored).
  virtual bool IsReadOnly() = 0;

  // ERR_NONE, or the error that fails the request instead of answering it.
  virtual cef_errorcode_t GetError() = 0;
  virtual void SetError(cef_errorcode_t error) = 0;

  // The HTTP status code and its text ("OK").
  virtual int GetStatus() = 0;
  virtual void SetStatus(int status) = 0;
  virtual CefString GetStatusText() = 0;
  virtual void SetStatusText(const CefString& statusText) = 0;

  // The body's type ("image/png") and character set ("utf-8"); they make
  // the Content-Type header, replacing one in the header map.
  virtual CefString GetMimeType() = 0;
  virtual void SetMimeType(const CefString& mimeType) = 0;
  virtual CefString GetCharset() = 0;
  virtual void SetCharset(const CefString& charset) = 0;

  // The first value of the header called name (case-insensitive), or empty.
  virtual CefString GetHeaderByName(const CefString& name) = 0;
  // Sets the header called name: with overwrite, every value of that name
  // is replaced by this one; without, an existing header is kept.
  virtual void SetHeaderByName(const CefString& name, const CefString& value,
                               bool overwrite) = 0;
  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
};

#endif  // CEF_INCLUDE_CEF_RESPONSE_H_
