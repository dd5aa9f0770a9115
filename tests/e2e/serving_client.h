// A test client whose request handler serves bytes for chosen URLs and
// records what GetResourceHandler saw of every request.
#ifndef TESTS_E2E_SERVING_CLIENT_H_
#define TESTS_E2E_SERVING_CLIENT_H_

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cef/include/cef_resource_handler.h"
#include "cef/include/cef_stream.h"
#include "cef/include/cef_task.h"
#include "cef/include/wrapper/cef_stream_resource_handler.h"
#include "tests/e2e/engine_test_client.h"

namespace vemo_e2e {

// An 8x8 PNG of one opaque colour, rgb(10, 200, 30).
inline const unsigned char kGreenPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b,
    0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xe0,
    0x3a, 0x21, 0x87, 0x15, 0x31, 0x0c, 0x2d, 0x09, 0x00, 0x6d, 0x21, 0x3c, 0x01, 0xfd, 0xb2,
    0x7b, 0xd7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
// Its colour as OnPaint delivers it (BGRA, read by PixelAt).
inline constexpr uint32_t kGreenBgra = 0x1EC80AFFu;

// What GetResourceHandler saw of one request.
struct SeenRequest {
  std::string url;
  std::string method;
  bool on_io = false;
  bool on_ui = false;
  bool frame_is_main = false;
  int64_t frame_id = 0;
  int browser_id = 0;
};

// A client whose request handler serves the routes the test sets up (by
// exact URL) and lets every other request load as usual.
class ServingClient : public TestClient {
 public:
  using Route = std::function<CefRefPtr<CefResourceHandler>()>;
  ServingClient() : TestClient(800, 600) {}

  void Serve(const std::string& url, Route route) {
    std::lock_guard<std::mutex> hold(lock_);
    routes_[url] = std::move(route);
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }
  bool Saw(const std::string& url) {
    for (const SeenRequest& r : seen())
      if (r.url == url) return true;
    return false;
  }

  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                   CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override {
    SeenRequest r;
    r.url = request->GetURL().ToString();
    r.method = request->GetMethod().ToString();
    r.on_io = CefCurrentlyOn(TID_IO);
    r.on_ui = CefCurrentlyOn(TID_UI);
    r.frame_is_main = frame && frame->IsMain();
    r.frame_id = frame ? frame->GetIdentifier() : 0;
    r.browser_id = browser ? browser->GetIdentifier() : 0;
    Route route;
    {
      std::lock_guard<std::mutex> hold(lock_);
      seen_.push_back(r);
      auto it = routes_.find(r.url);
      if (it != routes_.end()) route = it->second;
    }
    return route ? route() : nullptr;
  }

 private:
  std::mutex lock_;
  std::map<std::string, Route> routes_;
  std::vector<SeenRequest> seen_;
};

inline CefRefPtr<CefResourceHandler> ServeBytes(const std::string& mime, const void* data, size_t size) {
  return new CefStreamResourceHandler(
      mime, CefStreamReader::CreateForData(const_cast<void*>(data), size));
}

}  // namespace vemo_e2e

#endif  // TESTS_E2E_SERVING_CLIENT_H_
