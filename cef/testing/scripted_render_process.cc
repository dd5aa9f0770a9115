/*
 * Simulates a render process for tests: it keeps browsers, frames and script contexts in one
 * shared State keyed by integer ids, and reports their lifecycle to the app's
 * CefRenderProcessHandler. RenderBrowser and RenderFrame are the objects the handler receives;
 * they hold only a weak_ptr to State and look up their records by id, so they answer null or empty
 * once their browser is removed or the process object is gone. Apart from the constructor and
 * plain accessors, every entry point refuses work, with a logged error, off the thread that built
 * State. Scripts that frames execute and messages that browsers send are recorded for inspection,
 * and messages are also posted to ScriptedEngine when one exists.
 */
#include "cef/testing/scripted_render_process.h"

#include <map>
#include <thread>

#include "cef/common/list_value.h"
#include "cef/common/render_objects.h"
#include "cef/testing/scripted_engine.h"
#include "ipc/base/logging.h"

namespace cef_testing {

using cef_internal::AsImpl;
using cef_internal::V8ValueImpl;

class RenderBrowser;
class RenderFrame;
using cef_internal::V8ContextImpl;
using cef_internal::FocusedNodeImpl;

// Shared by the process object and every RenderBrowser and RenderFrame it hands out; the process
// holds the only owning shared_ptr.
struct ScriptedRenderProcess::State {
  struct Frame {
    CefRefPtr<RenderFrame> object;
    int context_id = 0;  // the current document's context
  };
  struct Browser {
    CefRefPtr<RenderBrowser> object;
    // Zero means no engine-side browser, and SendProcessMessage then only records the message.
    int engine_browser_id = 0;
    int64_t main_frame_id = 0;
    // Keyed by frame id and includes the main frame; std::map keeps ids in ascending order for
    // iteration.
    std::map<int64_t, Frame> frames;
  };

  // False, logged, off the render thread.
  bool OnRenderThread(const char* what) const {
    if (std::this_thread::get_id() == render_thread) return true;
    LOG(ERROR) << "scripted render process: " << what << " refused off the render thread";
    return false;
  }
  // The returned pointer stays valid across later insertions into the map but not past erasure of
  // that browser.
  Browser* FindBrowser(int browser_id) {
    auto it = browsers.find(browser_id);
    return it == browsers.end() ? nullptr : &it->second;
  }
  Frame* FindFrame(int browser_id, int64_t frame_id) {
    Browser* b = FindBrowser(browser_id);
    if (!b) return nullptr;
    auto it = b->frames.find(frame_id);
    return it == b->frames.end() ? nullptr : &it->second;
  }

  // Captured when State is built, which is inside the ScriptedRenderProcess constructor, so that
  // constructor's thread counts as the render thread.
  std::thread::id render_thread = std::this_thread::get_id();
  CefRefPtr<CefApp> app;
  CefRefPtr<CefRenderProcessHandler> handler;
  std::map<int, Browser> browsers;
  // Owns the contexts; frames refer to them only by id, and 0 means none.
  std::map<int, CefRefPtr<V8ContextImpl>> contexts;
  std::vector<SentProcessMessage> sent;
  std::vector<ExecutedScript> executed;
  // Counters start at 1 so that 0 can mean failure or absence; frame ids come from one counter for
  // all browsers, so they never repeat across browsers.
  int next_browser_id = 1;
  int64_t next_frame_id = 1;
  int next_context_id = 1;
};

using State = ScriptedRenderProcess::State;

// A frame as the render process sees it.
class RenderFrame : public CefFrame {
 public:
  // A parent_id of 0 marks the main frame, which IsMain and GetParent rely on.
  RenderFrame(std::weak_ptr<State> state, int browser_id, int64_t id, int64_t parent_id,
              const std::string& name, const std::string& url)
      : state_(std::move(state)),
        browser_id_(browser_id),
        id_(id),
        parent_id_(parent_id),
        name_(name),
        url_(url) {}

  void Invalidate() { valid_ = false; }

  bool IsValid() override { return valid_; }
  void LoadURL(const CefString& url) override {
    // A render process asks its browser process to navigate; nothing
    // here plays that part, so the request is only logged.
    LOG(INFO) << "scripted render process: frame " << id_ << " asked to load " << url.ToString();
  }
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override {
    std::shared_ptr<State> state = state_.lock();
    // Calls after invalidation, after the process object is gone, or off the render thread are
    // dropped without a record.
    if (!state || !valid_ || !state->OnRenderThread("ExecuteJavaScript")) return;
    State::Frame* frame = state->FindFrame(browser_id_, id_);
    ExecutedScript script;
    script.browser_id = browser_id_;
    script.frame_id = id_;
    // A frame with no current context is recorded with context_id 0.
    script.context_id = frame ? frame->context_id : 0;
    script.code = code.ToString16();
    script.script_url = script_url.ToString();
    // Lines below 1 are clamped, so a start_line of 0 or -5 is recorded as 1.
    script.start_line = start_line < 1 ? 1 : start_line;
    state->executed.push_back(std::move(script));
  }
  bool IsMain() override { return parent_id_ == 0; }
  bool IsFocused() override { return focused_; }
  CefString GetName() override { return name_; }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override;

  void set_focused(bool focused) { focused_ = focused; }

 private:
  // Weak, because State owns this frame through a CefRefPtr; a strong reference back would keep
  // both alive.
  std::weak_ptr<State> state_;
  const int browser_id_;
  const int64_t id_;
  const int64_t parent_id_;
  const std::string name_;
  const std::string url_;
  bool valid_ = true;
  bool focused_ = false;

  IMPLEMENT_REFCOUNTING(RenderFrame);
};

// A browser as the render process sees it: no host side, no history of its
// own (the browser process keeps those).
class RenderBrowser : public CefBrowser {
 public:
  // Holds no frames itself; every frame query goes through Record into State.
  RenderBrowser(std::weak_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}

  void Invalidate() { valid_ = false; }

  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override {}
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return id_; }
  // Identity comparison works because AddBrowser creates exactly one RenderBrowser per id.
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override;
  CefRefPtr<CefFrame> GetFocusedFrame() override;
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override;
  size_t GetFrameCount() override;
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override;
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

 private:
  // Null once Invalidate has run or State is gone; the pointer must not be kept past a call that
  // can remove the browser.
  State::Browser* Record() const {
    std::shared_ptr<State> state = state_.lock();
    return state && valid_ ? state->FindBrowser(id_) : nullptr;
  }

  std::weak_ptr<State> state_;
  const int id_;
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(RenderBrowser);
};

namespace {

// Carries fixed message, resource name and line, as built by UncaughtException.
class Exception : public CefV8Exception {
 public:
  Exception(const std::u16string& message, const std::string& resource, int line)
      : message_(message), resource_(resource), line_(line) {}
  CefString GetMessage() override { return message_; }
  CefString GetScriptResourceName() override { return resource_; }
  int GetLineNumber() override { return line_; }

 private:
  std::u16string message_;
  std::string resource_;
  int line_;
  IMPLEMENT_REFCOUNTING(Exception);
};

// Always reports zero frames.
class StackTrace : public CefV8StackTrace {
 public:
  bool IsValid() override { return true; }
  int GetFrameCount() override { return 0; }

 private:
  IMPLEMENT_REFCOUNTING(StackTrace);
};

}  // namespace

// Subframes made by AddFrame have the main frame as parent; the main frame gets null.
CefRefPtr<CefFrame> RenderFrame::GetParent() {
  std::shared_ptr<State> state = state_.lock();
  if (!state || parent_id_ == 0) return nullptr;
  State::Frame* parent = state->FindFrame(browser_id_, parent_id_);
  return parent ? parent->object : nullptr;
}

CefRefPtr<CefBrowser> RenderFrame::GetBrowser() {
  std::shared_ptr<State> state = state_.lock();
  State::Browser* browser = state ? state->FindBrowser(browser_id_) : nullptr;
  return browser ? browser->object : nullptr;
}

// With no record this becomes GetFrame(0), which also returns null.
CefRefPtr<CefFrame> RenderBrowser::GetMainFrame() { return GetFrame(Record() ? Record()->main_frame_id : 0); }

// Returns the first focused frame in ascending id order; Focus leaves at most one set. With none
// focused the main frame is returned.
CefRefPtr<CefFrame> RenderBrowser::GetFocusedFrame() {
  State::Browser* record = Record();
  if (!record) return nullptr;
  for (auto& [id, frame] : record->frames) {
    if (frame.object->IsFocused()) return frame.object;
  }
  return GetMainFrame();
}

CefRefPtr<CefFrame> RenderBrowser::GetFrame(int64_t identifier) {
  State::Browser* record = Record();
  if (!record) return nullptr;
  auto it = record->frames.find(identifier);
  return it == record->frames.end() ? nullptr : it->second.object;
}

size_t RenderBrowser::GetFrameCount() {
  State::Browser* record = Record();
  return record ? record->frames.size() : 0;
}

// The output is cleared first, so an invalid browser yields an empty list rather than stale ids.
void RenderBrowser::GetFrameIdentifiers(std::vector<int64_t>& identifiers) {
  identifiers.clear();
  if (State::Browser* record = Record()) {
    for (auto& [id, frame] : record->frames) identifiers.push_back(id);
  }
}

bool RenderBrowser::SendProcessMessage(CefProcessId target_process,
                                       CefRefPtr<CefProcessMessage> message) {
  std::shared_ptr<State> state = state_.lock();
  State::Browser* record = Record();
  if (!state || !record || !message || !state->OnRenderThread("SendProcessMessage")) return false;
  // A render process talks to its browser process only.
  if (target_process != PID_BROWSER) return false;
  // Recording and delivery both use the copy, so later changes the caller makes to message affect
  // neither.
  CefRefPtr<CefProcessMessage> copy = message->Copy();
  SentProcessMessage sent;
  sent.browser_id = id_;
  sent.target = target_process;
  sent.name = copy->GetName().ToString();
  sent.arguments = copy->GetArgumentList()->Copy();
  state->sent.push_back(std::move(sent));
  // Read before the post because the lambda must not touch State, which may be gone when the task
  // runs.
  int engine_browser = record->engine_browser_id;
  ScriptedEngine* engine = ScriptedEngine::Get();
  if (engine && engine_browser != 0) {
    // Delivery is asynchronous; the task fetches the engine again since the one seen here may have
    // been replaced or destroyed.
    engine->Post([engine_browser, copy] {
      ScriptedEngine* current = ScriptedEngine::Get();
      if (!current) return;
      CefRefPtr<CefClient> client = current->client(engine_browser);
      // The browser-side client sees the message as coming from the renderer.
      if (client) client->OnProcessMessageReceived(current->browser(engine_browser), PID_RENDERER, copy);
    });
  }
  return true;
}

// The extra info is copied entry by entry into a new list and made read-only, so the handler
// cannot change it and the caller's list is untouched; OnRenderThreadCreated always runs before
// OnWebKitInitialized.
ScriptedRenderProcess::ScriptedRenderProcess(CefRefPtr<CefApp> app,
                                             CefRefPtr<CefListValue> extra_info)
    : state_(std::make_shared<State>()) {
  state_->app = app;
  state_->handler = app ? app->GetRenderProcessHandler() : nullptr;
  CefRefPtr<cef_internal::ListValueImpl> list = new cef_internal::ListValueImpl();
  if (extra_info) {
    for (size_t i = 0; i < extra_info->GetSize(); ++i) {
      cef_internal::CopyListEntry(extra_info.get(), i, list.get(), i);
    }
  }
  list->SetReadOnly();
  if (state_->handler) {
    state_->handler->OnRenderThreadCreated(list.get());
    state_->handler->OnWebKitInitialized();
  }
}

// Ids are gathered first because RemoveBrowser erases from the map being walked. Off the render
// thread nothing is torn down.
ScriptedRenderProcess::~ScriptedRenderProcess() {
  if (!state_->OnRenderThread("the end of the process")) return;
  std::vector<int> ids;
  for (auto& [id, browser] : state_->browsers) ids.push_back(id);
  for (int id : ids) RemoveBrowser(id);
}

// Returns 0 if refused. The first call on a new process yields browser 1 with main frame 1 at
// about:blank, so a later AddFrame gets frame 2; OnBrowserCreated runs only once the main frame
// exists.
int ScriptedRenderProcess::AddBrowser(int engine_browser_id) {
  if (!state_->OnRenderThread("AddBrowser")) return 0;
  int id = state_->next_browser_id++;
  State::Browser& browser = state_->browsers[id];
  browser.object = new RenderBrowser(state_, id);
  browser.engine_browser_id = engine_browser_id;
  browser.main_frame_id = state_->next_frame_id++;
  browser.frames[browser.main_frame_id].object =
      new RenderFrame(state_, id, browser.main_frame_id, 0, "", "about:blank");
  if (state_->handler) state_->handler->OnBrowserCreated(browser.object);
  return id;
}

void ScriptedRenderProcess::RemoveBrowser(int browser_id) {
  if (!state_->OnRenderThread("RemoveBrowser")) return;
  State::Browser* browser = state_->FindBrowser(browser_id);
  if (!browser) return;
  // Contexts are released before OnBrowserDestroyed, so the handler sees every OnContextReleased
  // first; ReleaseContext only changes context_id values here and never erases frames during the
  // loop.
  for (auto& [id, frame] : browser->frames) {
    if (frame.context_id != 0) ReleaseContext(frame.context_id);
  }
  // Keeps the browser object alive through the callback even if its record is erased meanwhile.
  CefRefPtr<RenderBrowser> object = browser->object;
  if (state_->handler) state_->handler->OnBrowserDestroyed(object);
  // Looked up again because the handler may have removed this browser during the callback, which
  // would leave the old pointer dangling.
  browser = state_->FindBrowser(browser_id);
  if (!browser) return;
  // Marks the objects invalid so references the handler kept report invalid and return null
  // afterwards.
  for (auto& [id, frame] : browser->frames) frame.object->Invalidate();
  object->Invalidate();
  state_->browsers.erase(browser_id);
}

CefRefPtr<CefBrowser> ScriptedRenderProcess::browser(int browser_id) const {
  State::Browser* browser = state_->FindBrowser(browser_id);
  return browser ? browser->object : nullptr;
}

int64_t ScriptedRenderProcess::main_frame_id(int browser_id) const {
  State::Browser* browser = state_->FindBrowser(browser_id);
  return browser ? browser->main_frame_id : 0;
}

// Each new frame becomes a child of the main frame with a fixed name and URL; returns 0 if refused
// or the browser is unknown.
int64_t ScriptedRenderProcess::AddFrame(int browser_id, const std::string& name,
                                        const std::string& url) {
  if (!state_->OnRenderThread("AddFrame")) return 0;
  State::Browser* browser = state_->FindBrowser(browser_id);
  if (!browser) return 0;
  int64_t id = state_->next_frame_id++;
  browser->frames[id].object =
      new RenderFrame(state_, browser_id, id, browser->main_frame_id, name, url);
  return id;
}

CefRefPtr<CefFrame> ScriptedRenderProcess::frame(int browser_id, int64_t frame_id) const {
  State::Frame* frame = state_->FindFrame(browser_id, frame_id);
  return frame ? frame->object : nullptr;
}

// Returns 0 on failure. A frame that already has a context gets it released first, so
// OnContextReleased for the old one fires before OnContextCreated for the new one; a frame whose
// context is 3 may get context 4.
int ScriptedRenderProcess::CreateContext(int browser_id, int64_t frame_id) {
  if (!state_->OnRenderThread("CreateContext")) return 0;
  State::Frame* frame = state_->FindFrame(browser_id, frame_id);
  if (!frame) return 0;
  if (frame->context_id != 0) ReleaseContext(frame->context_id);
  int id = state_->next_context_id++;
  CefRefPtr<V8ContextImpl> context = new V8ContextImpl(browser(browser_id), frame->object);
  state_->contexts[id] = context;
  frame->context_id = id;
  if (state_->handler) {
    state_->handler->OnContextCreated(context->GetBrowser(), context->GetFrame(), context.get());
  }
  return id;
}

// The context is erased and unlinked from its frame before the handler runs, so context(id) is
// null during OnContextReleased; the local reference keeps it alive until Discard.
void ScriptedRenderProcess::ReleaseContext(int context_id) {
  if (!state_->OnRenderThread("ReleaseContext")) return;
  auto it = state_->contexts.find(context_id);
  if (it == state_->contexts.end()) return;
  CefRefPtr<V8ContextImpl> context = it->second;
  state_->contexts.erase(it);
  // Every frame is scanned because only the context id, not its frame, is known here.
  for (auto& [bid, browser] : state_->browsers) {
    for (auto& [fid, frame] : browser.frames) {
      if (frame.context_id == context_id) frame.context_id = 0;
    }
  }
  if (state_->handler) {
    state_->handler->OnContextReleased(context->GetBrowser(), context->GetFrame(), context.get());
  }
  context->Discard();
}

CefRefPtr<CefV8Context> ScriptedRenderProcess::context(int context_id) const {
  auto it = state_->contexts.find(context_id);
  return it == state_->contexts.end() ? nullptr : it->second;
}

namespace {

// Returns null for an unknown context id.
V8ValueImpl* GlobalOf(const std::map<int, CefRefPtr<V8ContextImpl>>& contexts, int context_id) {
  auto it = contexts.find(context_id);
  return it == contexts.end() ? nullptr : it->second->global();
}

}  // namespace

// Refusal, an unknown context, and a name whose value AsImpl cannot convert all give kNotCallable
// without calling anything.
ScriptedRenderProcess::ScriptCallResult ScriptedRenderProcess::Call(
    int context_id, const std::string& name, const CefV8ValueList& arguments) {
  ScriptCallResult result;
  result.outcome = ScriptCallResult::kNotCallable;
  if (!state_->OnRenderThread("Call")) return result;
  V8ValueImpl* global = GlobalOf(state_->contexts, context_id);
  if (!global) return result;
  CefRefPtr<CefV8Value> callee = global->GetValue(name);
  V8ValueImpl* function = AsImpl(callee);
  if (!function) return result;
  // Keep the context alive for the call: script may end up releasing it.
  CefRefPtr<V8ContextImpl> hold = state_->contexts[context_id];
  // The call runs with undefined as its receiver.
  return function->ScriptCall(CefV8Value::CreateUndefined(), arguments);
}

bool ScriptedRenderProcess::Assign(int context_id, const std::string& name,
                                   CefRefPtr<CefV8Value> value) {
  if (!state_->OnRenderThread("Assign")) return false;
  V8ValueImpl* global = GlobalOf(state_->contexts, context_id);
  // False for an unknown context; otherwise the global's own assignment result.
  return global && global->ScriptAssign(CefString(name).ToString16(), value);
}

bool ScriptedRenderProcess::Delete(int context_id, const std::string& name) {
  if (!state_->OnRenderThread("Delete")) return false;
  V8ValueImpl* global = GlobalOf(state_->contexts, context_id);
  return global && global->ScriptDelete(CefString(name).ToString16());
}

std::vector<std::string> ScriptedRenderProcess::Keys(int context_id) {
  std::vector<std::string> keys;
  if (!state_->OnRenderThread("Keys")) return keys;
  V8ValueImpl* global = GlobalOf(state_->contexts, context_id);
  if (!global) return keys;
  for (const std::u16string& key : global->ScriptKeys()) keys.push_back(CefString(key).ToString());
  return keys;
}

// Returns -1 when refused, when the context is unknown, or when the global has no such property.
int ScriptedRenderProcess::PropertyAttributes(int context_id, const std::string& name) {
  if (!state_->OnRenderThread("PropertyAttributes")) return -1;
  V8ValueImpl* global = GlobalOf(state_->contexts, context_id);
  const V8ValueImpl::Property* property =
      global ? global->FindProperty(CefString(name).ToString16()) : nullptr;
  return property ? property->attributes : -1;
}

bool ScriptedRenderProcess::HasFunction(int context_id, const std::string& name) {
  if (!state_->OnRenderThread("HasFunction")) return false;
  V8ValueImpl* global = GlobalOf(state_->contexts, context_id);
  if (!global) return false;
  CefRefPtr<CefV8Value> value = global->GetValue(name);
  return value && value->IsFunction();
}

// Marks only frame_id as focused in that browser and clears the rest; kNone passes a null node to
// the handler.
void ScriptedRenderProcess::Focus(int browser_id, int64_t frame_id, FocusedNode node) {
  if (!state_->OnRenderThread("Focus")) return;
  State::Browser* browser = state_->FindBrowser(browser_id);
  State::Frame* frame = state_->FindFrame(browser_id, frame_id);
  if (!browser || !frame) return;
  for (auto& [id, other] : browser->frames) other.object->set_focused(id == frame_id);
  CefRefPtr<CefDOMNode> dom_node;
  if (node != FocusedNode::kNone) dom_node = new FocusedNodeImpl(node == FocusedNode::kEditable);
  if (state_->handler) {
    state_->handler->OnFocusedNodeChanged(browser->object, frame->object, dom_node);
  }
}

// Does nothing without a handler or for an unknown context; the frame's URL serves as the
// exception's resource name.
void ScriptedRenderProcess::UncaughtException(int context_id, const std::u16string& message,
                                              int line) {
  if (!state_->OnRenderThread("UncaughtException")) return;
  auto it = state_->contexts.find(context_id);
  if (it == state_->contexts.end() || !state_->handler) return;
  CefRefPtr<V8ContextImpl> context = it->second;
  std::string resource = context->GetFrame()->GetURL().ToString();
  state_->handler->OnUncaughtException(context->GetBrowser(), context->GetFrame(), context.get(),
                                       new Exception(message, resource, line), new StackTrace());
}

// Only the URL is set on the request; returns false when refused, when either id is unknown, or
// when there is no handler, and otherwise whatever the handler returns.
bool ScriptedRenderProcess::Navigate(int browser_id, int64_t frame_id, const std::string& url,
                                     cef_navigation_type_t type, bool is_redirect) {
  if (!state_->OnRenderThread("Navigate")) return false;
  State::Browser* browser = state_->FindBrowser(browser_id);
  State::Frame* frame = state_->FindFrame(browser_id, frame_id);
  if (!browser || !frame || !state_->handler) return false;
  CefRefPtr<CefRequest> request = CefRequest::Create();
  request->SetURL(url);
  return state_->handler->OnBeforeNavigation(browser->object, frame->object, request, type,
                                             is_redirect);
}

CefRefPtr<CefLoadHandler> ScriptedRenderProcess::GetLoadHandler() {
  if (!state_->OnRenderThread("GetLoadHandler") || !state_->handler) return nullptr;
  return state_->handler->GetLoadHandler();
}

// The handler receives a copy sent from PID_BROWSER, so it cannot change the caller's message.
bool ScriptedRenderProcess::ReceiveProcessMessage(int browser_id,
                                                  CefRefPtr<CefProcessMessage> message) {
  if (!state_->OnRenderThread("ReceiveProcessMessage")) return false;
  State::Browser* browser = state_->FindBrowser(browser_id);
  if (!browser || !message || !state_->handler) return false;
  return state_->handler->OnProcessMessageReceived(browser->object, PID_BROWSER, message->Copy());
}

// Returns a copy, so later sends do not change a list already taken.
std::vector<SentProcessMessage> ScriptedRenderProcess::sent_messages() const {
  return state_->sent;
}

std::vector<ExecutedScript> ScriptedRenderProcess::executed_scripts() const {
  return state_->executed;
}

}  // namespace cef_testing
