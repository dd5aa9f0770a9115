// Enumerations of the render-process side of the API (script contexts,
// values, document nodes, navigations), kept beside cef_types.h.
#ifndef CEF_INCLUDE_INTERNAL_CEF_TYPES_RENDER_H_
#define CEF_INCLUDE_INTERNAL_CEF_TYPES_RENDER_H_

// How a property set with CefV8Value::SetValue behaves towards page script.
// The values combine as bit flags.
typedef enum {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  // Assignments by script do not change it.
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  // for-in, Object.keys and the like do not list it.
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  // delete does not remove it, nor can it be redefined.
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
} cef_v8_propertyattribute_t;

// Why a frame is about to navigate.
typedef enum {
  NAVIGATION_LINK_CLICKED = 0,
  NAVIGATION_FORM_SUBMITTED,
  NAVIGATION_BACK_FORWARD,
  NAVIGATION_RELOAD,
  NAVIGATION_FORM_RESUBMITTED,
  NAVIGATION_OTHER,
} cef_navigation_type_t;

// The kind of a document node.
typedef enum {
  DOM_NODE_TYPE_UNSUPPORTED = 0,
  DOM_NODE_TYPE_ELEMENT,
  DOM_NODE_TYPE_ATTRIBUTE,
  DOM_NODE_TYPE_TEXT,
  DOM_NODE_TYPE_CDATA_SECTION,
  DOM_NODE_TYPE_PROCESSING_INSTRUCTIONS,
  DOM_NODE_TYPE_COMMENT,
  DOM_NODE_TYPE_DOCUMENT,
  DOM_NODE_TYPE_DOCUMENT_TYPE,
  DOM_NODE_TYPE_DOCUMENT_FRAGMENT,
} cef_dom_node_type_t;

#endif  // CEF_INCLUDE_INTERNAL_CEF_TYPES_RENDER_H_
