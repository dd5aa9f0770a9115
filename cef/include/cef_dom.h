// A node of a page's document, as the render process sees it.
#ifndef CEF_INCLUDE_CEF_DOM_H_
#define CEF_INCLUDE_CEF_DOM_H_

#include "cef/include/cef_base.h"
#include "cef/include/internal/cef_types_render.h"

typedef cef_dom_node_type_t CefDOMNodeType;

// Render thread only. A node handed to a callback describes the node as it
// was at that moment.
class CefDOMNode : public virtual CefBaseRefCounted {
 public:
  typedef cef_dom_node_type_t Type;

  virtual Type GetType() = 0;
  virtual bool IsText() = 0;
  virtual bool IsElement() = 0;
  // True when the user can type into the node: a text field, a text area,
  // or an element with contenteditable.
  virtual bool IsEditable() = 0;
  virtual bool IsFormControlElement() = 0;
  // The element's tag name in upper case ("INPUT"); empty for other nodes.
  virtual CefString GetElementTagName() = 0;
};

#endif  // CEF_INCLUDE_CEF_DOM_H_
