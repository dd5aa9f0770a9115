/*
 * Carries asks from page scripts to the render child and answers them. A page asks either with a
 * POST to its token's relay URL, paused by Fetch, or with a JavaScript dialog whose message starts
 * with the token's marker. Each ask is JSON whose "k" picks the handler: "ctx" registers a frame's
 * context and sends it to the child, "call" forwards a function call, and "run" hands a context's
 * stored scripts to the browser. Child replies come back through OnChildMessage and are matched to
 * pending asks by id. The answer, or "null" when an ask cannot be served, goes out through
 * Fetch.fulfillRequest or Page.handleJavaScriptDialog. lock_ guards the delegate, the child and
 * every map. Stop answers everything pending with "null", and work for the browser runs on the UI
 * thread only if the relay was not stopped meanwhile.
 */
#include "cef/engine/page_relay.h"

#include <algorithm>
#include <cmath>

#include "cef/common/list_value.h"
#include "cef/engine/png_decoder.h"
#include "cef/engine/render_link.h"
#include "cef/engine/resource_loader.h"
#include "ipc/base/logging.h"

namespace cef_engine {

using cef_internal::ListValueImpl;

namespace {

// RelayUrl appends the token to this prefix, and IsOnRelayPath tests only for the prefix.
constexpr char kRelayPath[] = "https://vemo/__vemo_relay__/";
// A start line far beyond any real script only costs the page memory.
constexpr int kMaxStartLine = 100000;

// Every entry is type-checked before it is read, so a malformed child list is dropped rather than
// misread.
bool IsInt(ListValueImpl* list, size_t index) { return list->GetType(index) == VTYPE_INT; }
bool IsString(ListValueImpl* list, size_t index) {
  return list->GetType(index) == VTYPE_STRING;
}

// A relayed value as the page reads it: [kind] or [kind, payload].
Json ValueToJson(ListValueImpl* list, size_t index) {
  // The kind is at index and its payload at index + 1. A number keeps the child's int or double
  // type, and kinds without a payload (null, undefined, other) give just [kind]. For example,
  // [kNumber, 3] stored as an int reads back as [kNumber, 3].
  auto kind = static_cast<RelayValueKind>(list->GetInt(index));
  switch (kind) {
    case RelayValueKind::kBool:
      return Json::array({static_cast<int>(kind), list->GetBool(index + 1)});
    case RelayValueKind::kNumber:
      if (list->GetType(index + 1) == VTYPE_INT) {
        return Json::array({static_cast<int>(kind), list->GetInt(index + 1)});
      }
      return Json::array({static_cast<int>(kind), list->GetDouble(index + 1)});
    case RelayValueKind::kString:
      return Json::array({static_cast<int>(kind), list->GetString(index + 1).ToString()});
    default:
      return Json::array({static_cast<int>(kind)});
  }
}

// Appends a value the page sent ([kind, payload]) to list; anything that is
// not one becomes undefined.
void AppendPageValue(ListValueImpl* list, const Json& value) {
  // Each argument takes two entries: the kind at `at` and the payload or null at at + 1. Setting
  // the null first keeps that layout when no payload is stored. [kBool, true] appended to a list
  // of 3 entries fills 3 = kBool and 4 = true, while [kBool, "x"] fills 3 = kUndefined and 4 =
  // null.
  size_t at = list->GetSize();
  auto kind = RelayValueKind::kUndefined;
  list->SetNull(at + 1);
  if (value.is_array() && !value.empty() && value[0].is_number_integer()) {
    const Json* payload = value.size() > 1 ? &value[1] : nullptr;
    // Numbers are always stored as doubles. An unknown kind or a payload of the wrong type leaves
    // the value undefined.
    switch (static_cast<RelayValueKind>(value[0].get<int64_t>())) {
      case RelayValueKind::kNull:
        kind = RelayValueKind::kNull;
        break;
      case RelayValueKind::kBool:
        if (payload && payload->is_boolean()) {
          kind = RelayValueKind::kBool;
          list->SetBool(at + 1, payload->get<bool>());
        }
        break;
      case RelayValueKind::kNumber:
        if (payload && payload->is_number()) {
          kind = RelayValueKind::kNumber;
          list->SetDouble(at + 1, payload->get<double>());
        } else if (payload && payload->is_string()) {
          // NaN and the infinities, which JSON cannot carry as numbers.
          const std::string& text = payload->get_ref<const std::string&>();
          // "Infinity" and "-Infinity" give the infinities, and any other string gives NaN.
          double number = text == "Infinity"    ? HUGE_VAL
                          : text == "-Infinity" ? -HUGE_VAL
                                                : std::nan("");
          kind = RelayValueKind::kNumber;
          list->SetDouble(at + 1, number);
        }
        break;
      case RelayValueKind::kString:
        if (payload && payload->is_string()) {
          kind = RelayValueKind::kString;
          list->SetString(at + 1, payload->get_ref<const std::string&>());
        }
        break;
      case RelayValueKind::kOther:
        kind = RelayValueKind::kOther;
        break;
      default:
        break;
    }
  }
  list->SetInt(at, static_cast<int>(kind));
}

// The body of a paused relay request; empty when it carries none.
std::string RequestBody(const Json& request) {
  // postData wins when present. Otherwise the base64 entries are joined in order, and an entry
  // that fails to decode empties the whole body.
  std::string body = GetString(request, "postData");
  if (!body.empty()) return body;
  // Bodies the engine does not give as text come as base64 pieces.
  for (const Json& entry : GetArray(request, "postDataEntries")) {
    const std::string bytes = GetString(entry, "bytes");
    std::vector<uint8_t> decoded;
    if (!DecodeBase64(bytes.data(), bytes.size(), &decoded)) return std::string();
    body.append(decoded.begin(), decoded.end());
  }
  return body;
}

}  // namespace

std::string RelayUrl(const std::string& token) { return kRelayPath + token; }

// Dialog messages begin with this marker. OnDialog drops that many leading characters to get the
// ask.
std::string RelayDialogMarker(const std::string& token) { return "\x01vemo:" + token + ":"; }

// rfind from position 0 matches only at the start, so this is a prefix test.
bool IsOnRelayPath(const std::string& url) { return url.rfind(kRelayPath, 0) == 0; }

PageRelay::PageRelay(int browser_id, CommandSink commands, Delegate* delegate)
    : browser_id_(browser_id), commands_(std::move(commands)), delegate_(delegate) {}

void PageRelay::OnRequest(const std::string& session, const Json& params,
                          const std::string& token) {
  const std::string request_id = GetString(params, "requestId");
  const Json& request = GetObject(params, "request");
  // Only a POST to exactly this token's URL is served. Any other request on the path fails, with
  // no callback waiting on it.
  if (GetString(request, "url") != RelayUrl(token) || GetString(request, "method") != "POST") {
    // Someone else's request on the relay's path: it reaches nobody.
    commands_("Fetch.failRequest", {{"requestId", request_id}, {"errorReason", "BlockedByClient"}},
              session, nullptr);
    return;
  }
  // Fetch answers need the paused request's id, kept in the reply.
  ReplyTo reply{ReplyTo::Via::kRequest, session, request_id};
  Ask(reply, GetString(params, "frameId"), RequestBody(request));
}

void PageRelay::OnDialog(const std::string& session, const Json& params,
                         const std::string& token) {
  const std::string marker = RelayDialogMarker(token);
  const std::string message = GetString(params, "message");
  // Dialogs are answered per session, so the reply carries no id.
  ReplyTo reply{ReplyTo::Via::kDialog, session, std::string()};
  // Engines that do not name the dialog's frame leave the browser to find
  // it from the page's address.
  Ask(reply, GetString(params, "frameId"),
      message.size() > marker.size() ? message.substr(marker.size()) : "");
}

void PageRelay::Ask(const ReplyTo& reply, const std::string& devtools_frame_id,
                    const std::string& body) {
  // Parsing without exceptions turns bad JSON into a discarded value rather than throwing. The
  // dispatch then falls to the last branch, which answers "null".
  Json ask = Json::parse(body, nullptr, false);
  const std::string kind = GetString(ask, "k");
  if (kind == "ctx") {
    AskForContext(reply, devtools_frame_id, ask);
  } else if (kind == "call") {
    AskToCall(reply, devtools_frame_id, ask);
  } else if (kind == "run") {
    AskToRunScripts(reply, ask);
  } else {
    LOG(WARNING) << "page relay of browser " << browser_id_ << ": unreadable ask";
    Answer(reply, "null");
  }
}

void PageRelay::AskForContext(const ReplyTo& reply, const std::string& devtools_frame_id,
                              const Json& ask) {
  const std::string url = GetString(ask, "u");
  Frame frame;
  {
    // The frame is resolved under the lock. The lock is dropped and taken again below, and
    // delegate_ is checked again because Stop may have run in between.
    std::lock_guard<std::mutex> hold(lock_);
    if (!delegate_) {
      Answer(reply, "null");
      return;
    }
    frame = delegate_->ResolveFrame(reply.session, devtools_frame_id, url, GetBool(ask, "t"));
  }
  // A frame id of 0 means no frame could be resolved.
  if (frame.id == 0) {
    Answer(reply, "null");
    return;
  }
  CefRefPtr<ListValueImpl> list = new ListValueImpl();
  std::lock_guard<std::mutex> hold(lock_);
  if (!delegate_) {
    Answer(reply, "null");
    return;
  }
  // Frame ids go as doubles because the list's ints cannot hold 64-bit ids. The entries are the
  // context id, the browser, the frame and its parent, the URL and the "n" name.
  int id = next_context_++;
  list->SetInt(0, id);
  list->SetInt(1, browser_id_);
  list->SetDouble(2, static_cast<double>(frame.id));
  list->SetDouble(3, static_cast<double>(frame.parent_id));
  list->SetString(4, url);
  list->SetString(5, GetString(ask, "n"));
  // A frame has one live context: a new document's replaces the last one
  // (the child releases that one itself).
  auto key = std::make_pair(reply.session, frame.id);
  // Keyed by (session, frame): one live context per frame. Registering a new one drops the
  // previous context from contexts_.
  auto previous = context_of_frame_.find(key);
  if (previous != context_of_frame_.end()) contexts_.erase(previous->second);
  context_of_frame_[key] = id;
  contexts_[id] = Context{reply.session, devtools_frame_id, frame.id, Json::array()};
  // Frames that came and went leave their last context behind; past the
  // bound the oldest goes (its page's calls then answer undefined).
  while (contexts_.size() > kMaxContexts) {
    auto oldest = contexts_.begin();
    auto owner = context_of_frame_.find({oldest->second.session, oldest->second.frame_id});
    if (owner != context_of_frame_.end() && owner->second == oldest->first) {
      context_of_frame_.erase(owner);
    }
    contexts_.erase(oldest);
  }
  std::string message = EncodeList(*list);
  // The encoded message is kept so AttachChild can resend it. The ask stays pending until
  // kContextReady or Stop, whether or not this send reaches a child.
  pending_contexts_[id] = PendingContext{reply, message};
  // Without a child the ask waits for the next one (AttachChild).
  SendLocked(RelayMessage::kContextCreated, std::move(message));
}

void PageRelay::AskToCall(const ReplyTo& reply, const std::string& devtools_frame_id,
                          const Json& ask) {
  // A call is accepted only from the context's own session. It also needs a matching frame, unless
  // either side has no frame id (dialog asks may not name one).
  const int context_id = static_cast<int>(GetInt(ask, "c"));
  const std::string name = GetString(ask, "f");
  std::lock_guard<std::mutex> hold(lock_);
  auto context = contexts_.find(context_id);
  // A context is called from its own document only.
  bool known = context != contexts_.end() && context->second.session == reply.session &&
               (devtools_frame_id.empty() || context->second.devtools_frame_id.empty() ||
                context->second.devtools_frame_id == devtools_frame_id);
  // Unlike context asks, a call with no child is answered "null" at once rather than waiting.
  if (!delegate_ || !known || name.empty() || !child_) {
    Answer(reply, "null");
    return;
  }
  CefRefPtr<ListValueImpl> list = new ListValueImpl();
  int id = next_call_++;
  list->SetInt(0, id);
  list->SetInt(1, context_id);
  list->SetString(2, name);
  for (const Json& argument : GetArray(ask, "a")) AppendPageValue(list.get(), argument);
  // The pending entry is recorded only after a successful send, tagged with the current generation
  // so that detaching that child answers it.
  if (!SendLocked(RelayMessage::kCall, EncodeList(*list))) {
    Answer(reply, "null");
    return;
  }
  pending_calls_[id] = PendingCall{reply, generation_};
}

void PageRelay::AskToRunScripts(const ReplyTo& reply, const Json& ask) {
  std::lock_guard<std::mutex> hold(lock_);
  auto context = contexts_.find(static_cast<int>(GetInt(ask, "c")));
  if (delegate_ && context != contexts_.end() && context->second.session == reply.session) {
    // The page's policy forbids it to evaluate them: they run through the
    // engine, in order, once the page has its answer and runs again.
    Json scripts = std::move(context->second.scripts);
    context->second.scripts = Json::array();
    int64_t frame_id = context->second.frame_id;
    PostToBrowserLocked([frame_id, scripts = std::move(scripts)](Delegate* browser) {
      for (const Json& script : scripts) {
        browser->RunScript(frame_id, script[0].get<std::string>(), script[1].get<std::string>(),
                           script[2].get<int>());
      }
    });
  }
  Answer(reply, "null");
}

// A new child gets every context still waiting for kContextReady, in id order. After Stop,
// attaching does nothing.
void PageRelay::AttachChild(std::shared_ptr<RenderChildLink> child, int generation) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!delegate_) return;
  child_ = std::move(child);
  generation_ = generation;
  for (auto& [id, pending] : pending_contexts_) {
    SendLocked(RelayMessage::kContextCreated, pending.message);
  }
}

// A detach for an older generation than the current one is ignored. Pending contexts are kept for
// the next child, and only calls sent to this generation are answered "null", after the lock is
// released.
void PageRelay::DetachChild(int generation) {
  std::vector<ReplyTo> abandoned;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (generation != generation_) return;
    child_ = nullptr;
    for (auto it = pending_calls_.begin(); it != pending_calls_.end();) {
      if (it->second.generation != generation) {
        ++it;
        continue;
      }
      abandoned.push_back(it->second.reply);
      it = pending_calls_.erase(it);
    }
  }
  for (const ReplyTo& reply : abandoned) Answer(reply, "null");
}

// Sent only while a child is attached; otherwise dropped.
void PageRelay::FocusChanged(int64_t frame_id, FocusedNodeKind kind) {
  CefRefPtr<ListValueImpl> list = new ListValueImpl();
  list->SetInt(0, browser_id_);
  list->SetDouble(1, static_cast<double>(frame_id));
  list->SetInt(2, static_cast<int>(kind));
  std::lock_guard<std::mutex> hold(lock_);
  SendLocked(RelayMessage::kFocusedNode, EncodeList(*list));
}

// With delegate_ cleared, later asks answer "null" and posted work is skipped. The abandoned
// replies go out after unlocking.
void PageRelay::Stop() {
  std::vector<ReplyTo> abandoned;
  {
    std::lock_guard<std::mutex> hold(lock_);
    delegate_ = nullptr;
    child_ = nullptr;
    for (auto& [id, pending] : pending_contexts_) abandoned.push_back(pending.reply);
    for (auto& [id, pending] : pending_calls_) abandoned.push_back(pending.reply);
    pending_contexts_.clear();
    pending_calls_.clear();
    contexts_.clear();
    context_of_frame_.clear();
  }
  for (const ReplyTo& reply : abandoned) Answer(reply, "null");
}

size_t PageRelay::pending() const {
  std::lock_guard<std::mutex> hold(lock_);
  return pending_contexts_.size() + pending_calls_.size();
}

// Callers hold lock_. Returns false when no child is attached or the send fails.
bool PageRelay::SendLocked(RelayMessage type, std::string payload) {
  return child_ && child_->Send(static_cast<uint32_t>(type), std::move(payload));
}

// Messages from a replaced child (a stale generation) or after Stop are dropped. Decoding happens
// outside the lock.
void PageRelay::OnChildMessage(int generation, uint32_t type, const std::string& payload) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!delegate_ || generation != generation_) return;
  }
  CefRefPtr<ListValueImpl> list = DecodeList(payload);
  if (!list) {
    LOG(WARNING) << "page relay of browser " << browser_id_ << ": unreadable child message";
    return;
  }
  switch (static_cast<RelayMessage>(type)) {
    case RelayMessage::kContextReady:
      OnContextReady(list.get());
      break;
    case RelayMessage::kCallResult:
      OnCallResult(list.get());
      break;
    case RelayMessage::kExecuteJavaScript:
      OnExecuteJavaScript(list.get());
      break;
    case RelayMessage::kProcessMessage:
      OnProcessMessage(list.get());
      break;
    default:
      LOG(WARNING) << "page relay of browser " << browser_id_ << ": unexpected child message "
                   << type;
      break;
  }
}

// Any malformed field returns silently and leaves the ask pending. For example, [7, 1, "f", 0, 1,
// "code", "u.js", 0] yields functions [["f", 0]] and scripts [["code", "u.js", 1]], since the
// start line is clamped from 0 to at least 1.
void PageRelay::OnContextReady(ListValueImpl* list) {
  // context id, n, n × (name, attributes), m, m × (code, url, line)
  size_t size = list->GetSize();
  if (size < 3 || !IsInt(list, 0) || !IsInt(list, 1)) return;
  Json functions = Json::array();
  size_t at = 2;
  int count = list->GetInt(1);
  for (int i = 0; i < count; ++i, at += 2) {
    if (at + 1 >= size || !IsString(list, at) || !IsInt(list, at + 1)) return;
    functions.push_back(Json::array({list->GetString(at).ToString(), list->GetInt(at + 1)}));
  }
  if (at >= size || !IsInt(list, at)) return;
  Json scripts = Json::array();
  count = list->GetInt(at++);
  for (int i = 0; i < count; ++i, at += 3) {
    if (at + 2 >= size || !IsString(list, at) || !IsString(list, at + 1) || !IsInt(list, at + 2)) {
      return;
    }
    scripts.push_back(Json::array({list->GetString(at).ToString(),
                                   list->GetString(at + 1).ToString(),
                                   std::clamp(list->GetInt(at + 2), 1, kMaxStartLine)}));
  }
  const int id = list->GetInt(0);
  ReplyTo reply;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto pending = pending_contexts_.find(id);
    // An unknown or already answered id is ignored. The scripts stay on the context for a later
    // "run" ask.
    if (pending == pending_contexts_.end()) return;
    reply = pending->second.reply;
    pending_contexts_.erase(pending);
    auto context = contexts_.find(id);
    if (context != contexts_.end()) context->second.scripts = scripts;
  }
  Json answer = {{"c", id}, {"f", std::move(functions)}, {"s", std::move(scripts)}};
  // The replace handler substitutes invalid UTF-8 instead of throwing while dumping.
  Answer(reply, answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void PageRelay::OnCallResult(ListValueImpl* list) {
  // call id, outcome, value (two entries), exception message
  if (list->GetSize() != 5 || !IsInt(list, 0) || !IsInt(list, 1) || !IsInt(list, 2) ||
      !IsString(list, 4)) {
    return;
  }
  ReplyTo reply;
  {
    std::lock_guard<std::mutex> hold(lock_);
    auto pending = pending_calls_.find(list->GetInt(0));
    if (pending == pending_calls_.end()) return;
    reply = pending->second.reply;
    pending_calls_.erase(pending);
  }
  Json answer = {{"o", list->GetInt(1)},
                 {"v", ValueToJson(list, 2)},
                 {"e", list->GetString(4).ToString()}};
  Answer(reply, answer.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void PageRelay::OnExecuteJavaScript(ListValueImpl* list) {
  // browser id, frame id, code, script url, start line
  if (list->GetSize() != 5 || !IsInt(list, 0) || list->GetType(1) != VTYPE_DOUBLE ||
      !IsString(list, 2) || !IsString(list, 3) || !IsInt(list, 4)) {
    return;
  }
  int64_t frame_id = static_cast<int64_t>(list->GetDouble(1));
  std::string code = list->GetString(2).ToString();
  std::string url = list->GetString(3).ToString();
  int line = list->GetInt(4);
  std::lock_guard<std::mutex> hold(lock_);
  PostToBrowserLocked([frame_id, code, url, line](Delegate* browser) {
    browser->RunScript(frame_id, code, url, line);
  });
}

void PageRelay::OnProcessMessage(ListValueImpl* list) {
  // browser id, message name, then its arguments
  if (list->GetSize() < 2 || !IsInt(list, 0) || !IsString(list, 1)) return;
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(list->GetString(1));
  CefRefPtr<CefListValue> arguments = message->GetArgumentList();
  // Entries from index 2 on become the message's arguments starting at 0.
  for (size_t i = 2; i < list->GetSize(); ++i) {
    cef_internal::CopyListEntry(list, i, arguments.get(), i - 2);
  }
  std::lock_guard<std::mutex> hold(lock_);
  PostToBrowserLocked([message](Delegate* browser) { browser->OnProcessMessage(message); });
}

// The caller holds lock_. The task keeps the relay alive through shared_from_this. It runs its
// work, without the lock, only if delegate_ is still the delegate it was posted for, so Stop or a
// later change cancels it.
void PageRelay::PostToBrowserLocked(std::function<void(Delegate*)> work) {
  if (!delegate_) return;
  Delegate* delegate = delegate_;
  delegate_->PostToUi([this, self = shared_from_this(), delegate, work = std::move(work)] {
    {
      std::lock_guard<std::mutex> check(lock_);
      if (delegate_ != delegate) return;  // stopped meanwhile
    }
    work(delegate);
  });
}

void PageRelay::Answer(const ReplyTo& reply, const std::string& text) {
  // A dialog ask gets its answer as the prompt text. A request ask gets a 200 JSON response, sent
  // base64-encoded, open to any origin and not cached.
  if (reply.via == ReplyTo::Via::kDialog) {
    AnswerDialog(reply.session, text, std::chrono::steady_clock::now() + kDialogAnswerPatience);
    return;
  }
  Json headers = Json::array({{{"name", "Content-Type"}, {"value", "application/json"}},
                              {{"name", "Access-Control-Allow-Origin"}, {"value", "*"}},
                              {{"name", "Cache-Control"}, {"value", "no-store"}}});
  commands_("Fetch.fulfillRequest",
            {{"requestId", reply.id},
             {"responseCode", 200},
             {"responseHeaders", std::move(headers)},
             {"body", EncodeBase64(text)}},
            reply.session, nullptr);
}

void PageRelay::AnswerDialog(const std::string& session, const std::string& text,
                             std::chrono::steady_clock::time_point give_up) {
  // The weak pointer lets retries stop once the relay is gone. An empty error means the dialog was
  // answered. An "active page" error is retried until give_up, and anything else is only logged.
  std::weak_ptr<PageRelay> relay = weak_from_this();
  commands_("Page.handleJavaScriptDialog", {{"accept", true}, {"promptText", text}}, session,
            [relay, session, text, give_up](const std::string& error) {
              if (error.empty()) return;
              std::shared_ptr<PageRelay> live = relay.lock();
              // While a document commits in a new process the session has no
              // page to answer for; it has one again a moment later, and the
              // page waits in its dialog meanwhile.
              if (live && error.find("active page") != std::string::npos &&
                  std::chrono::steady_clock::now() < give_up) {
                live->AnswerDialog(session, text, give_up);
                return;
              }
              LOG(ERROR) << "page relay: a dialog could not be answered: " << error;
            });
}

}  // namespace cef_engine
