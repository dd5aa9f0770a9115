// vemo::SubProcessWindow: the one off-screen browser window of the process.
//
// The control dispatch creates it for ViewMsg_CreateWindow (Create) and hands
// it every window-routed host message (OnMessageReceived). It is the client of
// its engine browser: the page's events become ViewHostMsg_* messages to the
// host, stamped with the window's routing id; paints go to the paint surface
// (the host's mapping and its tile counters); input goes through the input
// translator. As a browser delegate it gives each render child a host channel
// of its own and the host's function bindings.
//
// Handlers not overridden here keep the engine's defaults: no context menu
// changes, drags, geolocation or tooltips are handled.
//
// Lifetime: reference counted. The process holds one reference until the host
// destroys the window (Destroy) or goes away (Close); the engine holds
// others until it lets go of the browser. The object stays valid until the
// last of them is released, and its destructor tells the process that the
// window is gone.
//
// Threads: the main thread (the engine's UI thread) for everything, except
// OnRenderProcessThreadCreated, which the engine calls on its IO thread and
// which reads the bindings under bindings_lock_, and GetResourceHandler,
// also on the IO thread, which uses only the interceptor (fixed state) and
// the owner (any thread). An achievement image's fetch blocks the IO thread,
// never the main thread.
#ifndef BROWSER_SUB_PROCESS_WINDOW_H_
#define BROWSER_SUB_PROCESS_WINDOW_H_

#include <cstdint>
#include <string>
#include <vector>

#include "browser/input_translator.h"
#include "browser/paint_surface.h"
#include "browser/resource_interceptor.h"
#include "browser/window_owner.h"
#include "cef/include/cef_client.h"
#include "cef/include/cef_context_menu_handler.h"
#include "cef/include/cef_display_handler.h"
#include "cef/include/cef_drag_handler.h"
#include "cef/include/cef_geolocation_handler.h"
#include "cef/include/cef_jsdialog_handler.h"
#include "cef/include/cef_keyboard_handler.h"
#include "cef/include/cef_life_span_handler.h"
#include "cef/include/cef_load_handler.h"
#include "cef/include/cef_render_handler.h"
#include "cef/include/cef_request_handler.h"
#include "ipc/base/lock.h"
#include "ipc/base/string16.h"
#include "protocol/function_binding.h"
#include "protocol/view_message_params.h"

namespace vemo {

class SubProcessWindow : public CefClient,
                         public CefContextMenuHandler,
                         public CefDisplayHandler,
                         public CefDragHandler,
                         public CefGeolocationHandler,
                         public CefKeyboardHandler,
                         public CefLifeSpanHandler,
                         public CefLoadHandler,
                         public CefRenderHandler,
                         public CefRequestHandler,
                         public CefJSDialogHandler,
                         public BrowserDelegate {
 public:
  // The longest channel name a render child can take from its command line.
  static constexpr size_t kMaxChannelNameBytes = 63;

  // Opens the host's mapping, asks the engine for a browser (it arrives in
  // OnAfterCreated) and tells the host the window exists. `owner` sends the
  // window's messages and hears of its end; it outlives the window.
  static CefRefPtr<SubProcessWindow> Create(WindowOwner* owner, uint32_t routing_id,
                                            uint32_t width, uint32_t height, float scale,
                                            const std::vector<TileRect>& tiles,
                                            const std::string& shared_memory_name);

  // The host has destroyed the window: nothing more is sent to it, the
  // surface is closed and the browser closes (at once, or as soon as it
  // exists).
  void Destroy();
  // The host has gone: the browser closes.
  void Close();

  // The window-routed host messages, by type; other types are ignored, and
  // a message whose values do not read is dropped.
  virtual void OnMessageReceived(const IPC::Message& message);
  virtual void CloseSharedMemory();
  virtual void Resize(uint32_t width, uint32_t height, float scale,
                      const ViewMsg_Tile_Params& tiles, const std::string& shared_memory_name);
  // Sends to the host on the process's first channel; false when it could
  // not (or the window has been destroyed).
  virtual bool Send(IPC::Message* message);

  // ln(scale) / ln(1.2): 1.0 → 0, 1.2 → 1, 1.44 → 2; 0 for a scale of zero
  // or below, which has no logarithm.
  static double ZoomLevelForScale(float scale);

  // CefClient.
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  // CefDisplayHandler.
  void OnAddressChange(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                       const CefString& url) override;
  void OnTitleChange(CefRefPtr<CefBrowser> browser, const CefString& title) override;
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message,
                        const CefString& source, int line) override;

  // CefLifeSpanHandler.
  bool OnBeforePopup(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                     const CefString& target_url, const CefString& target_frame_name,
                     WindowOpenDisposition target_disposition, bool user_gesture,
                     const CefPopupFeatures& popup_features, CefWindowInfo& window_info,
                     CefRefPtr<CefClient>& client, CefBrowserSettings& settings,
                     bool* no_javascript_access) override;
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // CefLoadHandler.
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool is_loading, bool can_go_back,
                            bool can_go_forward) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode error_code,
                   const CefString& error_text, const CefString& failed_url) override;

  // CefRenderHandler.
  bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int view_x, int view_y, int& screen_x,
                      int& screen_y) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
  void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirty_rects,
               const void* buffer, int width, int height) override;
  void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, CursorType type,
                      const CefCursorInfo& custom_cursor_info) override;

  // CefJSDialogHandler: the dialog is reported to the host and suppressed.
  bool OnJSDialog(CefRefPtr<CefBrowser> browser, const CefString& origin_url,
                  const CefString& accept_lang, JSDialogType dialog_type,
                  const CefString& message_text, const CefString& default_prompt_text,
                  CefRefPtr<CefJSDialogCallback> callback, bool& suppress_message) override;

  // CefRequestHandler (engine IO thread): the reserved "vemo" addresses
  // are answered here (an achievement image: 200 "OK", "image/png", the
  // host's bytes), or launched and left to the engine; everything else is
  // left to the engine.
  CefRefPtr<CefResourceHandler> GetResourceHandler(CefRefPtr<CefBrowser> browser,
                                                   CefRefPtr<CefFrame> frame,
                                                   CefRefPtr<CefRequest> request) override;

  // BrowserDelegate.
  void OnBeforeChildProcessLaunch(CefRefPtr<CefApp> app,
                                  CefRefPtr<CefCommandLine> command_line) override;
  void OnRenderProcessThreadCreated(CefRefPtr<CefApp> app,
                                    CefRefPtr<CefListValue> extra_info) override;

  // State, for tests.
  uint32_t routing_id() const { return routing_id_; }
  CefRefPtr<CefBrowser> browser() const { return browser_; }
  const PaintSurface& surface() const { return surface_; }
  std::vector<FunctionBinding> bindings() const;

 protected:
  SubProcessWindow(WindowOwner* owner, uint32_t routing_id, uint32_t width, uint32_t height,
                   float scale, const std::vector<TileRect>& tiles,
                   const std::string& shared_memory_name);
  ~SubProcessWindow() override;

 private:
  // Asks for the browser and announces the window.
  void Start();
  bool IsOwnBrowser(CefRefPtr<CefBrowser> browser) const;
  void LoadPendingUrl();

  // Host messages.
  void OnMouseMoved(uint64_t message, uint64_t wparam, uint64_t lparam);
  void OnMouseButton(uint64_t message, uint64_t wparam, uint64_t lparam);
  void OnMouseWheel(int32_t delta_x, int32_t delta_y);
  void OnKeyEvent(uint64_t message, uint64_t wparam, uint64_t lparam, uint64_t modifiers);
  void OnNavigateTo(const std::string& url);
  void OnExecuteJavascript(const string16& script);
  void OnAddBindOnStartLoading(const string16& function_name, bool synchronous);
  void OnResize(uint32_t width, uint32_t height, float scale, const ViewMsg_Tile_Params& tiles,
                const std::string& shared_memory_name);

  WindowOwner* const owner_;
  const uint32_t routing_id_;
  int width_;
  int height_;
  float scale_;
  PaintSurface surface_;
  InputTranslator input_;
  const ResourceInterceptor interceptor_;
  mutable ipcbase::Lock bindings_lock_;
  std::vector<FunctionBinding> bindings_;  // guarded by bindings_lock_
  CefRefPtr<CefBrowser> browser_;
  int browser_id_ = 0;
  std::string pending_url_;
  // The host destroyed the window: it hears nothing more of it.
  bool destroyed_ = false;
  // The browser is to close as soon as it exists.
  bool close_requested_ = false;

  IMPLEMENT_REFCOUNTING(SubProcessWindow);
};

}  // namespace vemo

#endif  // BROWSER_SUB_PROCESS_WINDOW_H_
