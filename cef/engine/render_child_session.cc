/*
 * Keeps the render process's view of the engine's browsers, frames and script contexts and
 * presents it to a CefRenderProcessHandler. Handle decodes each relay message into a list and
 * dispatches it; ContextCreated builds browser and frame records on demand, calls the handler and
 * replies with the context's global functions and any scripts queued meanwhile. ChildBrowser and
 * ChildFrame hold only a weak pointer to the shared State and look their records up on each call,
 * so they go inert once invalidated or once the session is gone. Handler callbacks can change the
 * maps, so records are looked up again after them.
 */
#include "cef/engine/render_child_session.h"

#include <map>
#include <utility>
#include <vector>

#include "cef/common/list_value.h"
#include "cef/common/render_objects.h"
#include "cef/common/v8_value.h"
#include "cef/engine/render_link.h"
#include "cef/engine/render_relay.h"
#include "ipc/base/logging.h"

namespace cef_engine {

using cef_internal::ListValueImpl;
using cef_internal::V8ValueImpl;

class ChildBrowser;
class ChildFrame;
using cef_internal::V8ContextImpl;
using cef_internal::FocusedNodeImpl;

// Owned by the session through a shared pointer; the objects handed to the handler keep weak
// pointers to it.
struct RenderChildSession::State {
  struct Script {
    std::u16string code;
    std::string url;
    int line = 1;
  };
  struct Frame {
    CefRefPtr<ChildFrame> object;
    // Zero while the frame has no live context; otherwise the key of its entry in contexts.
    int context_id = 0;
  };
  struct Browser {
    CefRefPtr<ChildBrowser> object;
    std::map<int64_t, Frame> frames;
  };

  // The returned pointer lives only until that map entry is erased, which handler callbacks can
  // cause.
  Browser* FindBrowser(int id) {
    auto it = browsers.find(id);
    return it == browsers.end() ? nullptr : &it->second;
  }
  bool Send(RelayMessage type, const ListValueImpl& list) {
    return send(static_cast<uint32_t>(type), EncodeList(list));
  }

  CefRefPtr<CefRenderProcessHandler> handler;
  Sender send;
  std::map<int, Browser> browsers;
  std::map<int, CefRefPtr<V8ContextImpl>> contexts;
  // While OnContextCreated runs: the frame whose scripts wait for the
  // context's functions, and those scripts.
  int64_t creating_frame = 0;
  std::vector<Script> pending_scripts;
};

using State = RenderChildSession::State;

class ChildFrame : public CefFrame {
 public:
  ChildFrame(std::weak_ptr<State> state, int browser_id, int64_t id, int64_t parent_id,
             std::string url, std::string name)
      : state_(std::move(state)), browser_id_(browser_id), id_(id), parent_id_(parent_id),
        url_(std::move(url)), name_(std::move(name)) {}

  void Invalidate() { valid_ = false; }
  void set_url(const std::string& url) { url_ = url; }

  bool IsValid() override { return valid_; }
  void LoadURL(const CefString& url) override {
    LOG(WARNING) << "render process: LoadURL(" << url.ToString() << ") is not relayed";
  }
  // A start line below 1 becomes 1. Outside context creation the script goes to the engine as
  // [browser id, frame id, code, url, line], the frame id as a double, as these lists carry every
  // frame id.
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override {
    std::shared_ptr<State> state = state_.lock();
    if (!state || !valid_) return;
    int line = start_line < 1 ? 1 : start_line;
    // Inside OnContextCreated the page is waiting for its functions: the
    // script goes with them and runs once they exist.
    if (state->creating_frame == id_) {
      state->pending_scripts.push_back({code.ToString16(), script_url.ToString(), line});
      return;
    }
    CefRefPtr<ListValueImpl> list = new ListValueImpl();
    list->SetInt(0, browser_id_);
    list->SetDouble(1, static_cast<double>(id_));
    list->SetString(2, code);
    list->SetString(3, script_url);
    list->SetInt(4, line);
    state->Send(RelayMessage::kExecuteJavaScript, *list);
  }
  // A parent id of 0 marks the main frame.
  bool IsMain() override { return parent_id_ == 0; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return name_; }
  int64_t GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override;
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override;

 private:
  std::weak_ptr<State> state_;
  const int browser_id_;
  const int64_t id_;
  const int64_t parent_id_;
  std::string url_;
  const std::string name_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(ChildFrame);
};

class ChildBrowser : public CefBrowser {
 public:
  ChildBrowser(std::weak_ptr<State> state, int id) : state_(std::move(state)), id_(id) {}
  void Invalidate() { valid_ = false; }

  // There is no host, and the navigation and loading calls below do nothing.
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
  bool IsSame(CefRefPtr<CefBrowser> that) override { return that.get() == this; }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  // Returns the first frame in id order whose parent id is 0; null before such a frame has had a
  // context here or once the browser's record is gone.
  CefRefPtr<CefFrame> GetMainFrame() override {
    State::Browser* b = Record();
    if (!b) return nullptr;
    for (auto& [id, frame] : b->frames) {
      if (frame.object->IsMain()) return frame.object;
    }
    return nullptr;
  }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return GetMainFrame(); }
  CefRefPtr<CefFrame> GetFrame(int64_t identifier) override {
    State::Browser* b = Record();
    if (!b) return nullptr;
    auto it = b->frames.find(identifier);
    return it == b->frames.end() ? nullptr : it->second.object;
  }
  size_t GetFrameCount() override { return Record() ? Record()->frames.size() : 0; }
  void GetFrameIdentifiers(std::vector<int64_t>& identifiers) override {
    identifiers.clear();
    if (State::Browser* b = Record()) {
      for (auto& [id, frame] : b->frames) identifiers.push_back(id);
    }
  }
  // Only messages to the browser process go out, as [browser id, name, arguments...] with each
  // argument appended in order; false if the session is gone, this browser was invalidated or the
  // message is null.
  bool SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    std::shared_ptr<State> state = state_.lock();
    if (!state || !valid_ || !message || target_process != PID_BROWSER) return false;
    CefRefPtr<ListValueImpl> list = new ListValueImpl();
    list->SetInt(0, id_);
    list->SetString(1, message->GetName());
    CefRefPtr<CefListValue> arguments = message->GetArgumentList();
    for (size_t i = 0; i < arguments->GetSize(); ++i) {
      cef_internal::CopyListEntry(arguments.get(), i, list.get(), list->GetSize());
    }
    return state->Send(RelayMessage::kProcessMessage, *list);
  }

 private:
  // Null once Invalidate ran, the session was destroyed or the browser's record was erased.
  State::Browser* Record() const {
    std::shared_ptr<State> state = state_.lock();
    return state && valid_ ? state->FindBrowser(id_) : nullptr;
  }
  std::weak_ptr<State> state_;
  const int id_;
  bool valid_ = true;
  IMPLEMENT_REFCOUNTING(ChildBrowser);
};

// Frames get records only from ContextCreated, so a parent that never had a context here yields
// null, as the main frame does.
CefRefPtr<CefFrame> ChildFrame::GetParent() {
  std::shared_ptr<State> state = state_.lock();
  State::Browser* b = state ? state->FindBrowser(browser_id_) : nullptr;
  if (!b || parent_id_ == 0) return nullptr;
  auto it = b->frames.find(parent_id_);
  return it == b->frames.end() ? nullptr : it->second.object;
}

CefRefPtr<CefBrowser> ChildFrame::GetBrowser() {
  std::shared_ptr<State> state = state_.lock();
  State::Browser* b = state ? state->FindBrowser(browser_id_) : nullptr;
  return b ? b->object : nullptr;
}

namespace {

bool IsInt(ListValueImpl* list, size_t index) { return list->GetType(index) == VTYPE_INT; }
bool IsDouble(ListValueImpl* list, size_t index) { return list->GetType(index) == VTYPE_DOUBLE; }
bool IsString(ListValueImpl* list, size_t index) { return list->GetType(index) == VTYPE_STRING; }
// Frame ids travel as doubles; the cast truncates toward zero.
int64_t FrameId(ListValueImpl* list, size_t index) {
  return static_cast<int64_t>(list->GetDouble(index));
}

// Releases the context: the callback, then its values go.
void ReleaseContext(State* state, int context_id) {
  auto it = state->contexts.find(context_id);
  if (it == state->contexts.end()) return;
  CefRefPtr<V8ContextImpl> context = it->second;
  state->contexts.erase(it);
  for (auto& [bid, browser] : state->browsers) {
    for (auto& [fid, frame] : browser.frames) {
      if (frame.context_id == context_id) frame.context_id = 0;
    }
  }
  if (state->handler) {
    state->handler->OnContextReleased(context->GetBrowser(), context->GetFrame(), context.get());
  }
  context->Discard();
}

void DestroyBrowser(State* state, int browser_id) {
  State::Browser* browser = state->FindBrowser(browser_id);
  if (!browser) return;
  std::vector<int> contexts;
  for (auto& [id, frame] : browser->frames) {
    if (frame.context_id != 0) contexts.push_back(frame.context_id);
  }
  // Ids are gathered first because each release runs handler code that may change the frame map.
  for (int id : contexts) ReleaseContext(state, id);
  CefRefPtr<ChildBrowser> object = browser->object;
  if (state->handler) state->handler->OnBrowserDestroyed(object);
  // Looked up again since the callbacks above may have erased the record; the browser object, kept
  // in a local reference, is invalidated either way.
  browser = state->FindBrowser(browser_id);
  if (browser) {
    for (auto& [id, frame] : browser->frames) frame.object->Invalidate();
  }
  object->Invalidate();
  state->browsers.erase(browser_id);
}

}  // namespace

RenderChildSession::RenderChildSession(CefRefPtr<CefRenderProcessHandler> handler, Sender send)
    : state_(std::make_shared<State>()) {
  state_->handler = handler;
  state_->send = std::move(send);
}

// Ids are copied first because DestroyBrowser erases entries; the handler sees each remaining
// browser's context releases and then its destruction.
RenderChildSession::~RenderChildSession() {
  std::vector<int> ids;
  for (auto& [id, browser] : state_->browsers) ids.push_back(id);
  for (int id : ids) DestroyBrowser(state_.get(), id);
}

namespace {

// Expects [context id, browser id, frame id, parent id, url, name]; a context id already known or
// a frame id of 0 rejects the message. A browser's first context creates its record and calls
// OnBrowserCreated; a frame keeps the parent id and name of its first message, while its url
// follows every new one.
bool ContextCreated(const std::shared_ptr<State>& state, ListValueImpl* list) {
  if (list->GetSize() != 6 || !IsInt(list, 0) || !IsInt(list, 1) || !IsDouble(list, 2) ||
      !IsDouble(list, 3) || !IsString(list, 4) || !IsString(list, 5)) {
    return false;
  }
  int context_id = list->GetInt(0);
  int browser_id = list->GetInt(1);
  int64_t frame_id = FrameId(list, 2);
  int64_t parent_id = FrameId(list, 3);
  std::string url = list->GetString(4).ToString();
  if (state->contexts.count(context_id) || frame_id == 0) return false;
  State::Browser* browser = state->FindBrowser(browser_id);
  if (!browser) {
    browser = &state->browsers[browser_id];
    browser->object = new ChildBrowser(state, browser_id);
    if (state->handler) state->handler->OnBrowserCreated(browser->object);
    browser = state->FindBrowser(browser_id);
    if (!browser) return true;  // destroyed from its own creation callback
  }
  State::Frame& frame = browser->frames[frame_id];
  if (!frame.object) {
    frame.object = new ChildFrame(state, browser_id, frame_id, parent_id, url,
                                  list->GetString(5).ToString());
  }
  frame.object->set_url(url);
  CefRefPtr<ChildFrame> frame_object = frame.object;
  // A frame that gets a new context, as after navigation, first has its old one released.
  if (frame.context_id != 0) ReleaseContext(state.get(), frame.context_id);
  CefRefPtr<V8ContextImpl> context = new V8ContextImpl(browser->object, frame_object);
  state->contexts[context_id] = context;
  // Indexed afresh rather than through the frame reference, which the release callback above may
  // have left dangling.
  state->browsers[browser_id].frames[frame_id].context_id = context_id;

  // For the length of OnContextCreated, ExecuteJavaScript on this frame queues its scripts instead
  // of sending them.
  state->creating_frame = frame_id;
  state->pending_scripts.clear();
  if (state->handler) {
    state->handler->OnContextCreated(context->GetBrowser(), frame_object, context.get());
  }
  state->creating_frame = 0;
  std::vector<State::Script> scripts;
  scripts.swap(state->pending_scripts);

  // The reply is [context id, n, n name and attribute pairs, m, m code, url and line triples]; one
  // function f with attributes 0 and no scripts gives [7, 1, f, 0, 0] for context 7.
  CefRefPtr<ListValueImpl> reply = new ListValueImpl();
  reply->SetInt(0, context_id);
  std::vector<const V8ValueImpl::Property*> functions;
  // Only global properties holding functions are listed, and none if the context is no longer
  // valid after the callback.
  if (context->IsValid()) {
    for (const auto& property : context->global()->properties()) {
      if (property.value && property.value->IsFunction()) functions.push_back(&property);
    }
  }
  reply->SetInt(1, static_cast<int>(functions.size()));
  for (const V8ValueImpl::Property* property : functions) {
    reply->SetString(reply->GetSize(), property->key);
    reply->SetInt(reply->GetSize(), property->attributes);
  }
  reply->SetInt(reply->GetSize(), static_cast<int>(scripts.size()));
  for (const State::Script& script : scripts) {
    reply->SetString(reply->GetSize(), script.code);
    reply->SetString(reply->GetSize(), script.url);
    reply->SetInt(reply->GetSize(), script.line);
  }
  state->Send(RelayMessage::kContextReady, *reply);
  return true;
}

// Expects [call id, context id, function name] followed by values taking two entries each, so an
// odd remainder is rejected, as is any value ReadValue cannot read, with no reply. A missing
// context or function still gets a reply, with the outcome kNotCallable.
bool Call(const std::shared_ptr<State>& state, ListValueImpl* list) {
  if (list->GetSize() < 3 || (list->GetSize() - 3) % 2 != 0 || !IsInt(list, 0) ||
      !IsInt(list, 1) || !IsString(list, 2)) {
    return false;
  }
  CefV8ValueList arguments;
  for (size_t i = 3; i < list->GetSize(); i += 2) {
    CefRefPtr<CefV8Value> value = ReadValue(list, i);
    if (!value) return false;
    arguments.push_back(value);
  }
  cef_internal::ScriptCallResult result;
  result.outcome = cef_internal::ScriptCallResult::kNotCallable;
  auto it = state->contexts.find(list->GetInt(1));
  if (it != state->contexts.end()) {
    CefRefPtr<V8ContextImpl> context = it->second;  // the call may release it
    V8ValueImpl* function = cef_internal::AsImpl(context->global()->GetValue(list->GetString(2)));
    if (function) result = function->ScriptCall(CefV8Value::CreateUndefined(), arguments);
  }
  // The reply is [call id, outcome, the result value as AppendValue writes it, exception text].
  CefRefPtr<ListValueImpl> reply = new ListValueImpl();
  reply->SetInt(0, list->GetInt(0));
  reply->SetInt(1, static_cast<int>(result.outcome));
  AppendValue(reply.get(), result.value);
  reply->SetString(reply->GetSize(), result.exception);
  state->Send(RelayMessage::kCallResult, *reply);
  return true;
}

// Expects [browser id, frame id, kind]; an unknown frame is accepted and ignored. Kind kNone
// passes a null node, any other kind a node flagged editable only for kEditable.
bool FocusedNode(const std::shared_ptr<State>& state, ListValueImpl* list) {
  if (list->GetSize() != 3 || !IsInt(list, 0) || !IsDouble(list, 1) || !IsInt(list, 2)) {
    return false;
  }
  State::Browser* browser = state->FindBrowser(list->GetInt(0));
  if (!browser) return true;  // a browser that has no context here yet
  auto frame = browser->frames.find(FrameId(list, 1));
  if (frame == browser->frames.end()) return true;
  auto kind = static_cast<FocusedNodeKind>(list->GetInt(2));
  CefRefPtr<CefDOMNode> node;
  if (kind != FocusedNodeKind::kNone) node = new FocusedNodeImpl(kind == FocusedNodeKind::kEditable);
  if (state->handler) {
    state->handler->OnFocusedNodeChanged(browser->object, frame->second.object, node);
  }
  return true;
}

}  // namespace

// Returns whether the payload decoded and matched the layout for its type; unknown types and
// unreadable lists are logged and ignored.
bool RenderChildSession::Handle(uint32_t type, const std::string& payload) {
  CefRefPtr<ListValueImpl> list = DecodeList(payload);
  bool read = false;
  if (list) {
    switch (static_cast<RelayMessage>(type)) {
      case RelayMessage::kContextCreated:
        read = ContextCreated(state_, list.get());
        break;
      case RelayMessage::kContextReleased:
        read = list->GetSize() == 1 && IsInt(list.get(), 0);
        if (read) ReleaseContext(state_.get(), list->GetInt(0));
        break;
      case RelayMessage::kCall:
        read = Call(state_, list.get());
        break;
      case RelayMessage::kFocusedNode:
        read = FocusedNode(state_, list.get());
        break;
      case RelayMessage::kBrowserDestroyed:
        read = list->GetSize() == 1 && IsInt(list.get(), 0);
        if (read) DestroyBrowser(state_.get(), list->GetInt(0));
        break;
      default:
        break;
    }
  }
  if (!read) LOG(WARNING) << "render process: relay message " << type << " unreadable; ignored";
  return read;
}

}  // namespace cef_engine
