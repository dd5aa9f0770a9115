// The scripted engine's render process: an in-process stand-in for a render
// child, so that unit tests of the render-side application run without
// Chromium. The test plays the page: it creates browsers, frames and script
// contexts, calls functions as page script would, assigns, deletes and
// enumerates properties of a context's global object, moves focus, and
// reads what the application sent to the browser process and which scripts
// it ran in which frame.
//
//   ScriptedRenderProcess process(app, extra_info);  // OnRenderThreadCreated, OnWebKitInitialized
//   int browser = process.AddBrowser();             // OnBrowserCreated
//   int context = process.CreateContext(browser, process.main_frame_id(browser));
//   auto result = process.Call(context, "hello", {CefV8Value::CreateString("x")});
//   process.Focus(browser, process.main_frame_id(browser), FocusedNode::kEditable);
//   process.sent_messages();                        // SendProcessMessage
//   process.executed_scripts();                     // CefFrame::ExecuteJavaScript
//
// Answers are those of the real engine: values follow cef/common/v8_value.h
// (a read-only property keeps its value, a non-deletable one stays, a
// non-enumerable one is not listed); a call of a name the global object does
// not hold as a function is not callable (a ReferenceError or TypeError in
// a page); a message sent to PID_BROWSER for a browser linked to a scripted
// engine's browser reaches that browser's client in the engine's next
// CefDoMessageLoopWork.
//
// Threads: the thread that constructs the object is the process's render
// thread. Every method, and the render-side API objects it hands to the
// application (browsers, frames, contexts), must be used there; elsewhere
// they are refused (logged, nothing done).
#ifndef CEF_TESTING_SCRIPTED_RENDER_PROCESS_H_
#define CEF_TESTING_SCRIPTED_RENDER_PROCESS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cef/common/v8_value.h"
#include "cef/include/cef_app.h"
#include "cef/include/cef_process_message.h"
#include "cef/include/cef_v8.h"

namespace cef_testing {

// A message the application sent with CefBrowser::SendProcessMessage.
struct SentProcessMessage {
  int browser_id = 0;  // render-side id
  CefProcessId target = PID_BROWSER;
  std::string name;
  CefRefPtr<CefListValue> arguments;  // a copy, as sent
};

// A script the application ran with CefFrame::ExecuteJavaScript.
struct ExecutedScript {
  int browser_id = 0;
  int64_t frame_id = 0;
  // The frame's context when the script was handed over (0: none).
  int context_id = 0;
  std::u16string code;
  std::string script_url;
  int start_line = 0;
};

// The kinds of node focus can move to.
enum class FocusedNode {
  kNone,         // focus left every element (the callback gets null)
  kEditable,     // a text field
  kNotEditable,  // a button, the body
};

class ScriptedRenderProcess {
 public:
  using ScriptCallResult = cef_internal::ScriptCallResult;

  // Starts the process: OnRenderThreadCreated with a read-only copy of
  // extra_info (null: an empty list), then OnWebKitInitialized.
  ScriptedRenderProcess(CefRefPtr<CefApp> app, CefRefPtr<CefListValue> extra_info);
  // The process ends: contexts still alive are released and browsers
  // destroyed, with their callbacks.
  ~ScriptedRenderProcess();
  ScriptedRenderProcess(const ScriptedRenderProcess&) = delete;
  ScriptedRenderProcess& operator=(const ScriptedRenderProcess&) = delete;

  // A browser shows up in this process (OnBrowserCreated); returns its id
  // here. Messages sent to PID_BROWSER go to the client of the scripted
  // engine's browser `engine_browser_id`, if there is one (0: recorded
  // only).
  int AddBrowser(int engine_browser_id = 0);
  // OnBrowserDestroyed; the browser's contexts are released first.
  void RemoveBrowser(int browser_id);
  CefRefPtr<CefBrowser> browser(int browser_id) const;
  int64_t main_frame_id(int browser_id) const;
  // An iframe (child of the main frame); returns its identifier.
  int64_t AddFrame(int browser_id, const std::string& name, const std::string& url);
  CefRefPtr<CefFrame> frame(int browser_id, int64_t frame_id) const;

  // A new document in the frame: its previous context is released
  // (OnContextReleased), a new one created (OnContextCreated). Returns the
  // new context's id, 0 for an unknown frame.
  int CreateContext(int browser_id, int64_t frame_id);
  // OnContextReleased; its values become invalid.
  void ReleaseContext(int context_id);
  CefRefPtr<CefV8Context> context(int context_id) const;

  // Page script in a context, on its global object.
  // `name(arguments...)`.
  ScriptCallResult Call(int context_id, const std::string& name, const CefV8ValueList& arguments);
  // `name = value`; false when the assignment had no effect.
  bool Assign(int context_id, const std::string& name, CefRefPtr<CefV8Value> value);
  // `delete name`; false when the property stays.
  bool Delete(int context_id, const std::string& name);
  // `Object.keys(window)`.
  std::vector<std::string> Keys(int context_id);
  // The property's attributes (V8_PROPERTY_ATTRIBUTE_*), -1 when the global
  // object has no such property.
  int PropertyAttributes(int context_id, const std::string& name);
  // `typeof name === "function"`.
  bool HasFunction(int context_id, const std::string& name);

  // Focus moves in the frame (OnFocusedNodeChanged).
  void Focus(int browser_id, int64_t frame_id, FocusedNode node);
  // Script of the context threw and nothing caught it (OnUncaughtException).
  void UncaughtException(int context_id, const std::u16string& message, int line);
  // The frame is about to navigate (OnBeforeNavigation); true: cancelled.
  bool Navigate(int browser_id, int64_t frame_id, const std::string& url,
                cef_navigation_type_t type, bool is_redirect);
  // GetLoadHandler.
  CefRefPtr<CefLoadHandler> GetLoadHandler();
  // A message from the browser process (OnProcessMessageReceived); true
  // when handled.
  bool ReceiveProcessMessage(int browser_id, CefRefPtr<CefProcessMessage> message);

  // What the application did, in order.
  std::vector<SentProcessMessage> sent_messages() const;
  std::vector<ExecutedScript> executed_scripts() const;

  // Internal: the state the API objects share.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace cef_testing

#endif  // CEF_TESTING_SCRIPTED_RENDER_PROCESS_H_
