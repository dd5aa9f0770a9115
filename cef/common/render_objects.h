// The script context and the focused node as a render process hands them to
// the application, written once for the engine's render child and the
// scripted render process. Both belong to the render thread.
#ifndef CEF_COMMON_RENDER_OBJECTS_H_
#define CEF_COMMON_RENDER_OBJECTS_H_

#include "cef/common/v8_value.h"
#include "cef/include/cef_dom.h"
#include "cef/include/cef_v8.h"

namespace cef_internal {

// A page's script context: its browser, frame and global object (a value
// model of our own; what the application defines on it is what the page
// gets).
class V8ContextImpl : public CefV8Context {
 public:
  V8ContextImpl(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame)
      : browser_(browser), frame_(frame), global_(new V8ValueImpl(V8ValueImpl::Kind::kObject)) {}

  // The context's document has gone.
  void Discard() {
    valid_ = false;
    global_->Invalidate();
  }
  V8ValueImpl* global() const { return global_.get(); }

  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefFrame> GetFrame() override { return frame_; }
  CefRefPtr<CefV8Value> GetGlobal() override { return global_; }
  bool IsSame(CefRefPtr<CefV8Context> that) override { return that.get() == this; }

 private:
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  CefRefPtr<V8ValueImpl> global_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(V8ContextImpl);
};

// The element focus moved to, as far as a render process knows it: whether
// it takes text. Its tag is not known (empty).
class FocusedNodeImpl : public CefDOMNode {
 public:
  explicit FocusedNodeImpl(bool editable) : editable_(editable) {}
  Type GetType() override { return DOM_NODE_TYPE_ELEMENT; }
  bool IsText() override { return false; }
  bool IsElement() override { return true; }
  bool IsEditable() override { return editable_; }
  bool IsFormControlElement() override { return editable_; }
  CefString GetElementTagName() override { return CefString(); }

 private:
  const bool editable_;
  IMPLEMENT_REFCOUNTING(FocusedNodeImpl);
};

}  // namespace cef_internal

#endif  // CEF_COMMON_RENDER_OBJECTS_H_
