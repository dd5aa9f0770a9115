// One frame of a browser of the headless engine, as the application sees
// it (CefFrame). Created and changed by the browser's frame table on the UI
// thread; its identity, URL, name, parent, browser, engine ids and validity
// may be read on any thread (resource handlers and the page relay see
// frames elsewhere), its context id belongs to the UI thread.
#ifndef CEF_ENGINE_FRAME_IMPL_H_
#define CEF_ENGINE_FRAME_IMPL_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "cef/include/cef_frame.h"

namespace cef_engine {

class BrowserImpl;

class FrameImpl : public CefFrame {
 public:
  FrameImpl(BrowserImpl* browser, bool is_main, int64_t id);
  ~FrameImpl() override;

  // The frame's id in the engine; changes when a main frame's document
  // comes from another process. Set through the browser's frame table.
  std::string devtools_id() const {
    std::lock_guard<std::mutex> hold(lock_);
    return devtools_id_;
  }
  void set_devtools_id(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    devtools_id_ = id;
  }
  void set_url(const std::string& url) {
    std::lock_guard<std::mutex> hold(lock_);
    url_ = url;
  }
  void set_name(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock_);
    name_ = name;
  }
  void set_parent(CefRefPtr<FrameImpl> parent);
  // The DevTools session whose target renders the frame's document: the
  // page's, or an out-of-process iframe's. Commands for the frame go there.
  // Any thread.
  std::string session_id() const {
    std::lock_guard<std::mutex> hold(lock_);
    return session_id_;
  }
  void set_session_id(const std::string& id) {
    std::lock_guard<std::mutex> hold(lock_);
    session_id_ = id;
  }
  // The id of the frame's page context in its session (0: none yet).
  int context_id() const { return context_id_; }
  void set_context_id(int id) { context_id_ = id; }
  void Invalidate();
  std::string url() const {
    std::lock_guard<std::mutex> hold(lock_);
    return url_;
  }

  bool IsValid() override {
    std::lock_guard<std::mutex> hold(lock_);
    return valid_;
  }
  void LoadURL(const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override;
  bool IsMain() override { return is_main_; }
  bool IsFocused() override { return is_main_; }
  CefString GetName() override {
    std::lock_guard<std::mutex> hold(lock_);
    return name_;
  }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override { return url(); }
  CefRefPtr<CefBrowser> GetBrowser() override;

 private:
  // The browser while the frame is valid, else null.
  CefRefPtr<BrowserImpl> LiveBrowser();

  const int64_t id_;
  const bool is_main_;
  int context_id_ = 0;
  mutable std::mutex lock_;  // guards what follows
  std::string devtools_id_;
  std::string session_id_;
  CefRefPtr<BrowserImpl> browser_;  // cleared by Invalidate
  CefRefPtr<FrameImpl> parent_;
  std::string url_;
  std::string name_;
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(FrameImpl);
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_FRAME_IMPL_H_
