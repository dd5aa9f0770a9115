/*
 * Carries a frame's identity, engine ids, URL, name and parent under one lock so any thread may
 * read them, and passes LoadURL and ExecuteJavaScript to its browser. After Invalidate the frame
 * forgets its browser and parent, and these calls do nothing.
 */
#include "cef/engine/frame_impl.h"

#include "cef/engine/browser_impl.h"

namespace cef_engine {

FrameImpl::FrameImpl(BrowserImpl* browser, bool is_main, int64_t id)
    : id_(id), is_main_(is_main), browser_(browser) {}

FrameImpl::~FrameImpl() = default;

// old is declared before the guard, so the previous parent is released after the lock is.
void FrameImpl::set_parent(CefRefPtr<FrameImpl> parent) {
  CefRefPtr<FrameImpl> old;  // released outside the lock
  std::lock_guard<std::mutex> hold(lock_);
  old.swap(parent_);
  parent_ = parent;
}

// Both references are swapped out under the lock and released after it, once the frame already
// reads as invalid.
void FrameImpl::Invalidate() {
  CefRefPtr<BrowserImpl> browser;  // released outside the lock
  CefRefPtr<FrameImpl> parent;
  std::lock_guard<std::mutex> hold(lock_);
  valid_ = false;
  browser.swap(browser_);
  parent.swap(parent_);
}

// A reference is copied under the lock so the caller can use the browser after unlocking; null
// once invalidated.
CefRefPtr<BrowserImpl> FrameImpl::LiveBrowser() {
  std::lock_guard<std::mutex> hold(lock_);
  return valid_ ? browser_ : nullptr;
}

// On an invalidated frame the call is silently ignored.
void FrameImpl::LoadURL(const CefString& url) {
  if (CefRefPtr<BrowserImpl> browser = LiveBrowser()) browser->Navigate(this, url.ToString());
}

void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url,
                                  int start_line) {
  if (CefRefPtr<BrowserImpl> browser = LiveBrowser()) {
    browser->Execute(this, code.ToString(), script_url.ToString(), start_line);
  }
}

// Null after Invalidate, which clears the parent.
CefRefPtr<CefFrame> FrameImpl::GetParent() {
  std::lock_guard<std::mutex> hold(lock_);
  return parent_.get();
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return LiveBrowser().get(); }

}  // namespace cef_engine
