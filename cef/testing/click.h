// A left click as a test plays it through the browser host.
#ifndef CEF_TESTING_CLICK_H_
#define CEF_TESTING_CLICK_H_

#include "cef/include/cef_browser.h"

namespace cef_testing {

// Moves the mouse to (x, y) and clicks the left button there.
inline void ClickAt(CefRefPtr<CefBrowserHost> host, int x, int y) {
  CefMouseEvent at;
  at.x = x;
  at.y = y;
  host->SendMouseMoveEvent(at, false);
  host->SendMouseClickEvent(at, MBT_LEFT, false, 1);
  host->SendMouseClickEvent(at, MBT_LEFT, true, 1);
}

}  // namespace cef_testing

#endif  // CEF_TESTING_CLICK_H_
