// A resource request as the engine is about to send it.
#ifndef CEF_INCLUDE_CEF_REQUEST_H_
#define CEF_INCLUDE_CEF_REQUEST_H_

#include <cstdint>
#include <map>

#include "cef/include/cef_base.h"

// Any thread. A request the engine hands to a handler is read-only: its
// setters are then ignored (IsReadOnly tells).
class CefRequest : public virtual CefBaseRefCounted {
 public:
  // Header names keep the case they were given; several values per name
  // are allowed.
  typedef std::multimap<CefString, CefString> HeaderMap;

  // A new, empty, writable request (method "GET").
  static CefRefPtr<CefRequest> Create();

  virtual bool IsReadOnly() = 0;

  // The full address, fragment included.
  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;

  // "GET", "POST", ...
  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;

  // The referring page's address; empty when there is none.
  virtual CefString GetReferrerURL() = 0;

  // The request's headers as the page sent them (the engine adds cookies
  // and a few transport headers only later, so those are not here).
  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
  // The first value of the header called name (case-insensitive), or empty.
  virtual CefString GetHeaderByName(const CefString& name) = 0;

  // Unique among the requests of this process; 0 for requests made with
  // Create.
  virtual uint64_t GetIdentifier() = 0;
};

#endif  // CEF_INCLUDE_CEF_REQUEST_H_
