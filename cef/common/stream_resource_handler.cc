/*
 * Serves a response whose status, status text, MIME type and optional header map are fixed at
 * construction and whose body comes from a CefStreamReader. ProcessRequest lets the request go on
 * at once. GetResponseHeaders then fills the response from the stored fields. ReadResponse is
 * called repeatedly and pulls bytes from the stream until a read yields none.
 */
#include "cef/include/wrapper/cef_stream_resource_handler.h"

// The short form answers with status 200 "OK" and adds no headers.
CefStreamResourceHandler::CefStreamResourceHandler(const CefString& mime_type,
                                                   CefRefPtr<CefStreamReader> stream)
    : status_code_(200), status_text_("OK"), mime_type_(mime_type), stream_(stream) {}

CefStreamResourceHandler::CefStreamResourceHandler(int status_code, const CefString& status_text,
                                                   const CefString& mime_type,
                                                   CefResponse::HeaderMap header_map,
                                                   CefRefPtr<CefStreamReader> stream)
    : status_code_(status_code),
      status_text_(status_text),
      mime_type_(mime_type),
      header_map_(std::move(header_map)),
      stream_(stream) {}

bool CefStreamResourceHandler::ProcessRequest(CefRefPtr<CefRequest> /*request*/,
                                              CefRefPtr<CefCallback> callback) {
  // There is nothing to prepare, so the request continues straight to the headers.
  callback->Continue();
  return true;
}

void CefStreamResourceHandler::GetResponseHeaders(CefRefPtr<CefResponse> response,
                                                  int64_t& response_length,
                                                  CefString& /*redirectUrl*/) {
  response->SetStatus(status_code_);
  response->SetStatusText(status_text_);
  response->SetMimeType(mime_type_);
  // An empty map is skipped, so the response keeps whatever headers it already had.
  if (!header_map_.empty()) response->SetHeaderMap(header_map_);
  // -1 marks the length as unknown, so the body is read until ReadResponse returns false. Without
  // a stream the body is empty.
  response_length = stream_ ? -1 : 0;
}

bool CefStreamResourceHandler::ReadResponse(void* data_out, int bytes_to_read, int& bytes_read,
                                            CefRefPtr<CefCallback> /*callback*/) {
  bytes_read = 0;
  // No stream, or a zero or negative request, ends the body with zero bytes.
  if (!stream_ || bytes_to_read <= 0) return false;
  // The stream is read here even when it may block: this is the IO thread,
  // which is allowed to wait.
  bytes_read = static_cast<int>(stream_->Read(data_out, 1, static_cast<size_t>(bytes_to_read)));
  // A read of zero bytes means the stream has ended, and returning false finishes the response.
  return bytes_read > 0;
}
