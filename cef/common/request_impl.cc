/*
 * Holds a request's and a response's fields behind the CefRequest and CefResponse interfaces, each
 * field read and written under the object's own mutex. Freeze makes every setter, including Init,
 * a silent no-op from then on. Header lookups match names without regard to ASCII case and return
 * the first value found in map order. ResponseImpl::SetHeaderByName keeps at most one entry per
 * case-folded name when it overwrites, and leaves the map untouched when it doesn't and the name
 * is already present.
 */
#include "cef/common/request_impl.h"

namespace cef_internal {
namespace {

// Only the ASCII letters A to Z are folded, so non-ASCII letters that differ in case still compare
// unequal.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// A missing header and a header whose value is empty both come back as an empty string.
CefString FirstValue(const CefRequest::HeaderMap& headers, const CefString& name) {
  for (const auto& [key, value] : headers) {
    if (SameHeaderName(key, name)) return value;
  }
  return CefString();
}

}  // namespace

bool SameHeaderName(const CefString& a, const CefString& b) {
  std::u16string_view x = a.view(), y = b.view();
  // Names of different length can't match, so they are refused before any characters are compared.
  if (x.size() != y.size()) return false;
  for (size_t i = 0; i < x.size(); ++i) {
    if (Lower(x[i]) != Lower(y[i])) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// RequestImpl

void RequestImpl::Init(const std::string& url, const std::string& method,
                       const std::string& referrer, const HeaderMap& headers,
                       uint64_t identifier) {
  std::lock_guard<std::mutex> hold(lock_);
  // A frozen request keeps all its fields: Init after Freeze changes nothing, with no error.
  if (read_only_) return;
  url_ = url;
  method_ = method;
  referrer_ = referrer;
  headers_ = headers;
  identifier_ = identifier;
}

void RequestImpl::Freeze() {
  std::lock_guard<std::mutex> hold(lock_);
  // Nothing clears the flag, so freezing cannot be undone.
  read_only_ = true;
}

bool RequestImpl::IsReadOnly() {
  std::lock_guard<std::mutex> hold(lock_);
  return read_only_;
}

CefString RequestImpl::GetURL() {
  std::lock_guard<std::mutex> hold(lock_);
  return url_;
}

void RequestImpl::SetURL(const CefString& url) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) url_ = url;
}

CefString RequestImpl::GetMethod() {
  std::lock_guard<std::mutex> hold(lock_);
  return method_;
}

void RequestImpl::SetMethod(const CefString& method) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) method_ = method;
}

CefString RequestImpl::GetReferrerURL() {
  std::lock_guard<std::mutex> hold(lock_);
  return referrer_;
}

void RequestImpl::GetHeaderMap(HeaderMap& headerMap) {
  std::lock_guard<std::mutex> hold(lock_);
  // The whole map is copied out under the lock, so the caller's copy does not change with later
  // sets.
  headerMap = headers_;
}

void RequestImpl::SetHeaderMap(const HeaderMap& headerMap) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) headers_ = headerMap;
}

CefString RequestImpl::GetHeaderByName(const CefString& name) {
  std::lock_guard<std::mutex> hold(lock_);
  return FirstValue(headers_, name);
}

uint64_t RequestImpl::GetIdentifier() {
  std::lock_guard<std::mutex> hold(lock_);
  return identifier_;
}

// ---------------------------------------------------------------------------
// ResponseImpl

void ResponseImpl::Freeze() {
  std::lock_guard<std::mutex> hold(lock_);
  read_only_ = true;
}

bool ResponseImpl::IsReadOnly() {
  std::lock_guard<std::mutex> hold(lock_);
  return read_only_;
}

cef_errorcode_t ResponseImpl::GetError() {
  std::lock_guard<std::mutex> hold(lock_);
  return error_;
}

void ResponseImpl::SetError(cef_errorcode_t error) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) error_ = error;
}

int ResponseImpl::GetStatus() {
  std::lock_guard<std::mutex> hold(lock_);
  return status_;
}

void ResponseImpl::SetStatus(int status) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) status_ = status;
}

CefString ResponseImpl::GetStatusText() {
  std::lock_guard<std::mutex> hold(lock_);
  return status_text_;
}

void ResponseImpl::SetStatusText(const CefString& statusText) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) status_text_ = statusText;
}

CefString ResponseImpl::GetMimeType() {
  std::lock_guard<std::mutex> hold(lock_);
  return mime_type_;
}

void ResponseImpl::SetMimeType(const CefString& mimeType) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) mime_type_ = mimeType;
}

CefString ResponseImpl::GetCharset() {
  std::lock_guard<std::mutex> hold(lock_);
  return charset_;
}

void ResponseImpl::SetCharset(const CefString& charset) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) charset_ = charset;
}

CefString ResponseImpl::GetHeaderByName(const CefString& name) {
  std::lock_guard<std::mutex> hold(lock_);
  return FirstValue(headers_, name);
}

void ResponseImpl::SetHeaderByName(const CefString& name, const CefString& value,
                                   bool overwrite) {
  std::lock_guard<std::mutex> hold(lock_);
  if (read_only_) return;
  // With overwrite false, the first matching name returns at once and nothing is added. With
  // overwrite true, every match is erased whatever its case: from {Content-Type: a, content-type:
  // b}, setting CONTENT-TYPE to c leaves the single entry CONTENT-TYPE: c.
  for (auto it = headers_.begin(); it != headers_.end();) {
    if (!SameHeaderName(it->first, name)) {
      ++it;
    } else if (!overwrite) {
      return;
    } else {
      // erase returns the next iterator, so the loop goes on without advancing past an entry.
      it = headers_.erase(it);
    }
  }
  // The new entry keeps the caller's spelling of the name.
  headers_.emplace(name, value);
}

void ResponseImpl::GetHeaderMap(HeaderMap& headerMap) {
  std::lock_guard<std::mutex> hold(lock_);
  headerMap = headers_;
}

void ResponseImpl::SetHeaderMap(const HeaderMap& headerMap) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!read_only_) headers_ = headerMap;
}

}  // namespace cef_internal

// Both factories return writable objects; callers freeze them when they must not change.
CefRefPtr<CefRequest> CefRequest::Create() { return new cef_internal::RequestImpl(); }

CefRefPtr<CefResponse> CefResponse::Create() { return new cef_internal::ResponseImpl(); }
