// The browser half of the page relay, between made-up DevTools events and a
// recording render child: every ask a page makes is answered exactly once,
// whatever it holds.
#include "cef/engine/page_relay.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cef/common/list_value.h"
#include "cef/engine/png_decoder.h"
#include "cef/engine/render_link.h"

namespace cef_engine {
namespace {

using cef_internal::ListValueImpl;

// Every OnRequest and OnDialog here gets this token; a relay URL carrying any other string after
// the path is refused, as the hostile-ask test checks with "guessed".
constexpr char kToken[] = "0123456789abcdef";
constexpr char kSession[] = "S1";
// The relay is built with this browser id; it comes back as the second entry of each
// kContextCreated message, and process messages from the child carry it first.
constexpr int kBrowser = 3;

// One DevTools command the relay sent through its CommandSink, kept so tests can find fulfilments,
// failures and dialog answers by method and session.
struct Command {
  std::string method;
  Json params;
  std::string session;
};

// A render child link that decodes each payload into a list and keeps it, so tests read back what
// the relay sent; after Gone it refuses further sends like a lost link.
class RecordingChild : public RenderChildLink {
 public:
  bool Send(uint32_t type, std::string payload) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Once gone, Send returns false without recording, which is what RenderChildLink promises of
      // a link that has gone.
      if (gone_) return false;
      sent_.emplace_back(type, DecodeList(payload));
    }
    changed_.notify_all();
    return true;
  }
  void Gone() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      gone_ = true;
    }
    changed_.notify_all();
  }
  // Waits until more than `seen` messages were sent or the link is gone;
  // false when it is gone with nothing new.
  bool WaitForMoreThan(size_t seen) {
    std::unique_lock<std::mutex> hold(lock_);
    // Being gone also ends the wait, so a thread waiting for messages that will never come (after
    // Stop) can return.
    changed_.wait(hold, [&] { return sent_.size() > seen || gone_; });
    return sent_.size() > seen;
  }
  std::vector<std::pair<uint32_t, CefRefPtr<ListValueImpl>>> sent() {
    std::lock_guard<std::mutex> hold(lock_);
    // Returns a copy, so callers can walk it while other threads keep sending.
    return sent_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool gone_ = false;
  std::vector<std::pair<uint32_t, CefRefPtr<ListValueImpl>>> sent_;
};

// Records every delegate call, resolves frames by a fixed rule, and queues UI tasks until
// RunUiTasks, so each test decides when the UI thread runs.
class FakeBrowser : public PageRelay::Delegate {
 public:
  PageRelay::Frame ResolveFrame(const std::string& session, const std::string& devtools_frame_id,
                                const std::string& url, bool is_top) override {
    std::lock_guard<std::mutex> hold(lock_);
    resolved.push_back(session + "|" + devtools_frame_id + "|" + url + "|" + (is_top ? "top" : "sub"));
    // Top documents and "F-main" both resolve to frame 1 with no parent, which is why main-frame
    // contexts report frame 1.0 and parent 0.0.
    if (devtools_frame_id == "F-main" || is_top) return {1, 0};
    // "F<n>": a frame of its own, numbered.
    if (devtools_frame_id.size() > 1 && devtools_frame_id[0] == 'F' &&
        std::isdigit(static_cast<unsigned char>(devtools_frame_id[1]))) {
      // For example "F12" resolves to frame 112 with parent 1, so each frame in the bound test
      // gets a frame of its own.
      return {100 + std::stoll(devtools_frame_id.substr(1)), 1};
    }
    // Any other id, including the empty one a dialog ask carries, resolves to frame 7; the dialog
    // test checks for 7.0.
    return {7, 1};
  }
  void PostToUi(std::function<void()> task) override {
    std::lock_guard<std::mutex> hold(lock_);
    ui_tasks.push_back(std::move(task));
  }
  void RunScript(int64_t frame_id, const std::string& code, const std::string& url,
                 int line) override {
    scripts.push_back(std::to_string(frame_id) + "|" + code + "|" + url + "|" + std::to_string(line));
  }
  void OnProcessMessage(CefRefPtr<CefProcessMessage> message) override {
    messages.push_back(message);
  }
  void RunUiTasks() {
    // The queue is swapped out under the lock and run after it is released, so a task that posts
    // another does not deadlock; the new task waits for the next RunUiTasks.
    std::vector<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> hold(lock_);
      tasks.swap(ui_tasks);
    }
    for (auto& task : tasks) task();
  }

  std::mutex lock_;
  std::vector<std::string> resolved;
  std::vector<std::function<void()>> ui_tasks;
  std::vector<std::string> scripts;
  std::vector<CefRefPtr<CefProcessMessage>> messages;
};

class PageRelayTest : public ::testing::Test {
 protected:
  // The sink keeps on_error only when one is given, so errors_.back() is always the callback of
  // the newest command that wants to hear its result.
  void SetUp() override {
    relay_ = std::make_shared<PageRelay>(
        kBrowser,
        [this](std::string_view method, Json params, const std::string& session,
               PageRelay::ErrorCallback on_error) {
          std::lock_guard<std::mutex> hold(lock_);
          commands_.push_back({std::string(method), std::move(params), session});
          if (on_error) errors_.push_back(std::move(on_error));
        },
        &browser_);
    child_ = std::make_shared<RecordingChild>();
    // Attached as generation 1; every child message in these tests is sent as generation 1 to
    // match, except where a stale generation is tested.
    relay_->AttachChild(child_, 1);
  }
  // Stop answers any ask still waiting, so no test leaves one behind.
  void TearDown() override { relay_->Stop(); }

  // By default a POST to the relay URL with the right token from the main frame; tests change url
  // or method to reach the refusals.
  static Json Paused(const std::string& id, const std::string& body,
                     const std::string& url = std::string("https://vemo/__vemo_relay__/") + kToken,
                     const std::string& method = "POST", const std::string& frame = "F-main") {
    return {{"requestId", id},
            {"frameId", frame},
            {"request", {{"url", url}, {"method", method}, {"postData", body}}}};
  }
  void Ask(const std::string& id, const std::string& body, const std::string& frame = "F-main",
           const std::string& session = kSession) {
    relay_->OnRequest(session, Paused(id, body, std::string("https://vemo/__vemo_relay__/") + kToken,
                                      "POST", frame),
                      kToken);
  }
  std::vector<Command> commands() {
    std::lock_guard<std::mutex> hold(lock_);
    return commands_;
  }
  // The answer text of the request with that id; "<none>" when there is
  // none, "<many>" when there are several.
  std::string AnswerTo(const std::string& id) {
    std::string found = "<none>";
    for (const Command& c : commands()) {
      if (c.method != "Fetch.fulfillRequest" || GetString(c.params, "requestId") != id) continue;
      // A second fulfilment for the same id means the ask was answered twice; "<many>" makes any
      // equality check fail.
      if (found != "<none>") return "<many>";
      const std::string body = GetString(c.params, "body");
      std::vector<uint8_t> bytes;
      // The relay answers by fulfilling the paused request with a base64 body, decoded here to the
      // answer text.
      if (!DecodeBase64(body.data(), body.size(), &bytes)) return "<not base64>";
      found.assign(bytes.begin(), bytes.end());
    }
    return found;
  }
  // The child's side: answers a context with functions and scripts.
  void ChildReadiesContext(int context, const std::vector<std::pair<std::string, int>>& functions,
                           const std::vector<std::tuple<std::string, std::string, int>>& scripts) {
    // Builds kContextReady in the layout the relay reads: context id, function count,
    // name/attribute pairs, script count, then code/url/line triples; one function and no scripts
    // gives five entries.
    CefRefPtr<ListValueImpl> list = new ListValueImpl();
    list->SetInt(0, context);
    list->SetInt(1, static_cast<int>(functions.size()));
    for (auto& [name, attributes] : functions) {
      list->SetString(list->GetSize(), name);
      list->SetInt(list->GetSize(), attributes);
    }
    list->SetInt(list->GetSize(), static_cast<int>(scripts.size()));
    for (auto& [code, url, line] : scripts) {
      list->SetString(list->GetSize(), code);
      list->SetString(list->GetSize(), url);
      list->SetInt(list->GetSize(), line);
    }
    relay_->OnChildMessage(1, static_cast<uint32_t>(RelayMessage::kContextReady), EncodeList(*list));
  }
  int CreateContext(const std::string& request_id = "ctx") {
    // "u" becomes the context's url, "n" its name and "t" whether the document is its page's top,
    // as the first and dialog tests check.
    Ask(request_id, R"({"k":"ctx","u":"file:///a.html","n":"","t":true})");
    auto sent = child_->sent();
    EXPECT_FALSE(sent.empty());
    // The newest message to the child is the kContextCreated this ask caused; its first entry is
    // the context id the child must answer with.
    int context = sent.back().second->GetInt(0);
    ChildReadiesContext(context, {{"echo", 7}}, {});
    return context;
  }

  FakeBrowser browser_;
  std::shared_ptr<RecordingChild> child_;
  std::shared_ptr<PageRelay> relay_;
  std::mutex lock_;
  std::vector<Command> commands_;
  std::vector<PageRelay::ErrorCallback> errors_;  // of commands that want to hear
};

TEST_F(PageRelayTest, AContextIsAskedOfTheChildAndItsAnswerGoesBackToThePage) {
  Ask("r1", R"({"k":"ctx","u":"https://example.org/","n":"named","t":true})");
  auto sent = child_->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, static_cast<uint32_t>(RelayMessage::kContextCreated));
  CefRefPtr<ListValueImpl> created = sent[0].second;
  ASSERT_TRUE(created);
  // Six entries: context id, browser id, frame and parent ids as doubles, the url from "u" and the
  // name from "n".
  ASSERT_EQ(created->GetSize(), 6u);
  EXPECT_EQ(created->GetInt(1), kBrowser);
  EXPECT_EQ(created->GetDouble(2), 1.0);  // the frame the browser resolved
  EXPECT_EQ(created->GetDouble(3), 0.0);
  EXPECT_EQ(created->GetString(4).ToString(), "https://example.org/");
  EXPECT_EQ(created->GetString(5).ToString(), "named");
  EXPECT_EQ(AnswerTo("r1"), "<none>");  // the page waits for the child

  const int context = created->GetInt(0);
  ChildReadiesContext(context, {{"echo", 7}, {"notify", 0}},
                      {{"announce()", "a.js", 1}, {"far()", "", 999999999}});
  EXPECT_EQ(AnswerTo("r1"), R"({"c":)" + std::to_string(context) +
                                R"js(,"f":[["echo",7],["notify",0]],"s":[["announce()","a.js",1],)js"
                                R"js(["far()","",100000]]})js");
  EXPECT_EQ(relay_->pending(), 0u);
  // The answer lets the page read it from any origin.
  for (const Command& c : commands()) {
    if (c.method != "Fetch.fulfillRequest") continue;
    EXPECT_EQ(c.session, kSession);
    EXPECT_EQ(GetInt(c.params, "responseCode"), 200);
    EXPECT_NE(c.params["responseHeaders"].dump().find("Access-Control-Allow-Origin"),
              std::string::npos);
  }
}

TEST_F(PageRelayTest, ACallCarriesItsArgumentsAndTheResultComesBack) {
  const int context = CreateContext();
  Ask("call", R"({"k":"call","c":)" + std::to_string(context) +
                  R"(,"f":"echo","a":[[4,"text"],[3,2.5],[3,"NaN"],[2,true],[1],[0],[5],["bad"],[2,"not a bool"]]})");
  auto sent = child_->sent();
  ASSERT_EQ(sent.back().first, static_cast<uint32_t>(RelayMessage::kCall));
  CefRefPtr<ListValueImpl> call = sent.back().second;
  // The call message is call id, context id and function name, then kind and value for each
  // argument: 3 + 2 × 9 = 21 entries, argument i's kind at 3 + 2i.
  ASSERT_EQ(call->GetSize(), 3u + 2 * 9);
  EXPECT_EQ(call->GetInt(1), context);
  EXPECT_EQ(call->GetString(2).ToString(), "echo");
  auto kind = [&](size_t i) { return static_cast<RelayValueKind>(call->GetInt(3 + 2 * i)); };
  EXPECT_EQ(kind(0), RelayValueKind::kString);
  EXPECT_EQ(call->GetString(4).ToString(), "text");
  EXPECT_EQ(kind(1), RelayValueKind::kNumber);
  EXPECT_EQ(call->GetDouble(6), 2.5);
  EXPECT_EQ(kind(2), RelayValueKind::kNumber);
  EXPECT_TRUE(std::isnan(call->GetDouble(8)));
  EXPECT_EQ(kind(3), RelayValueKind::kBool);
  EXPECT_EQ(kind(4), RelayValueKind::kNull);
  EXPECT_EQ(kind(5), RelayValueKind::kUndefined);
  EXPECT_EQ(kind(6), RelayValueKind::kOther);
  EXPECT_EQ(kind(7), RelayValueKind::kUndefined);  // not a value
  EXPECT_EQ(kind(8), RelayValueKind::kUndefined);

  // A result names the call by the id the relay sent first; with an empty error text the page gets
  // "e" empty, "o" 0 and "v" as [kind, value].
  CefRefPtr<ListValueImpl> result = new ListValueImpl();
  result->SetInt(0, call->GetInt(0));
  result->SetInt(1, 0);
  result->SetInt(2, static_cast<int>(RelayValueKind::kNumber));
  result->SetInt(3, 42);
  result->SetString(4, "");
  relay_->OnChildMessage(1, static_cast<uint32_t>(RelayMessage::kCallResult), EncodeList(*result));
  EXPECT_EQ(AnswerTo("call"), R"({"e":"","o":0,"v":[3,42]})");
  // A second result for the same call changes nothing.
  relay_->OnChildMessage(1, static_cast<uint32_t>(RelayMessage::kCallResult), EncodeList(*result));
  EXPECT_EQ(AnswerTo("call"), R"({"e":"","o":0,"v":[3,42]})");
}

// What a page (or anything on the relay's path) may send: each is
// answered once, with null or a refusal, and reaches no child.
TEST_F(PageRelayTest, HostileAsksAreAnsweredOnceAndReachNoChild) {
  const int context = CreateContext();
  // Counted after the context exists, so any message a hostile ask caused would show as growth.
  const size_t sent_before = child_->sent().size();
  struct Case {
    const char* what;
    std::string body;
    std::string frame;
    std::string session;
  };
  const std::string c = std::to_string(context);
  const std::vector<Case> cases = {
      {"not JSON", "{{{", "F-main", kSession},
      {"no kind", R"({"c":1})", "F-main", kSession},
      {"unknown kind", R"({"k":"rm -rf"})", "F-main", kSession},
      {"JSON but no object", "[1,2,3]", "F-main", kSession},
      {"a call of an unknown context", R"({"k":"call","c":987654,"f":"echo","a":[]})", "F-main",
       kSession},
      {"a call of a context of another session", R"({"k":"call","c":)" + c + R"(,"f":"echo"})",
       "F-main", "S-other"},
      {"a call of a context of another frame", R"({"k":"call","c":)" + c + R"(,"f":"echo"})",
       "F-other", kSession},
      {"a call without a name", R"({"k":"call","c":)" + c + R"(,"a":[]})", "F-main", kSession},
      {"a context id of the wrong type", R"({"k":"call","c":"1","f":"echo"})", "F-main", kSession},
      {"an empty body", "", "F-main", kSession},
  };
  int n = 0;
  for (const Case& hostile : cases) {
    const std::string id = "h" + std::to_string(n++);
    // Each goes through the same paused-request path as a real ask; frame and session vary to
    // reach the checks that a context belongs to whoever asks.
    Ask(id, hostile.body, hostile.frame, hostile.session);
    EXPECT_EQ(AnswerTo(id), "null") << hostile.what;
  }
  EXPECT_EQ(child_->sent().size(), sent_before);

  // Requests on the relay's path that are not the relay's own are refused.
  relay_->OnRequest(kSession, Paused("w1", "{}", "https://vemo/__vemo_relay__/guessed"), kToken);
  relay_->OnRequest(kSession,
                    Paused("w2", "{}", std::string("https://vemo/__vemo_relay__/") + kToken, "GET"),
                    kToken);
  int refused = 0;
  for (const Command& command : commands()) {
    if (command.method == "Fetch.failRequest") ++refused;
  }
  // Both are failed instead of fulfilled, and neither leaves an ask pending.
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(relay_->pending(), 0u);
}

TEST_F(PageRelayTest, AsksThroughADialogAreAnsweredThroughIt) {
  // The prompt's text is the relay's marker followed by the ask; it has no frameId, so
  // ResolveFrame gets an empty id and decides by url and "t".
  Json dialog = {{"type", "prompt"},
                 {"message", RelayDialogMarker(kToken) +
                                 R"({"k":"ctx","u":"about:srcdoc","n":"","t":false})"}};
  relay_->OnDialog(kSession, dialog, kToken);
  ASSERT_EQ(browser_.resolved.back(), "S1||about:srcdoc|sub");
  const int context = child_->sent().back().second->GetInt(0);
  EXPECT_EQ(child_->sent().back().second->GetDouble(2), 7.0);
  ChildReadiesContext(context, {}, {});
  const auto all = commands();
  ASSERT_FALSE(all.empty());
  // The answer accepts the prompt with the answer text as promptText, on the asking session.
  EXPECT_EQ(all.back().method, "Page.handleJavaScriptDialog");
  EXPECT_EQ(all.back().session, kSession);
  EXPECT_EQ(all.back().params["accept"], true);
  EXPECT_EQ(all.back().params["promptText"], R"({"c":)" + std::to_string(context) +
                                                 R"(,"f":[],"s":[]})");

  // While its document commits in a new process the page has nobody to
  // answer for it: the answer is given again until it lands.
  auto dialog_answers = [&] {
    int n = 0;
    for (const Command& c : commands()) n += c.method == "Page.handleJavaScriptDialog";
    return n;
  };
  auto last_error_callback = [&] {
    std::lock_guard<std::mutex> hold(lock_);
    return errors_.back();
  };
  // Calling the newest error callback plays the engine's reply to the dialog command; "Not
  // attached to an active page" makes the relay send the same answer again.
  last_error_callback()("Not attached to an active page");
  EXPECT_EQ(dialog_answers(), 2);
  EXPECT_EQ(commands().back().params, all.back().params);
  // The retry's own callback is now the newest; success stops retries, and a later "No dialog is
  // showing" is not retried either, so the count stays at two.
  last_error_callback()("");
  last_error_callback()("No dialog is showing");  // gone: nothing to answer
  EXPECT_EQ(dialog_answers(), 2);
}

// A page that makes and drops frames without end: the relay remembers
// the newest contexts only, and a forgotten one's calls answer undefined.
TEST_F(PageRelayTest, ContextsOfFramesLongGoneAreForgottenPastTheBound) {
  // The first context plus kMaxContexts more, each from a new frame (F0 to F4095), go one past the
  // bound, so the oldest is forgotten.
  const int first = CreateContext("first");
  for (size_t i = 0; i < PageRelay::kMaxContexts; ++i) {
    Ask("f" + std::to_string(i), R"({"k":"ctx","u":"about:blank","n":"","t":false})",
        "F" + std::to_string(i));
  }
  const size_t sent = child_->sent().size();
  Ask("old", R"({"k":"call","c":)" + std::to_string(first) + R"(,"f":"echo","a":[]})");
  EXPECT_EQ(AnswerTo("old"), "null");
  EXPECT_EQ(child_->sent().size(), sent);
  // The newest are still there.
  const int newest = child_->sent().back().second->GetInt(0);
  // Asked from the frame that owns the newest context, since a call from any other frame is
  // answered null.
  Ask("new", R"({"k":"call","c":)" + std::to_string(newest) + R"(,"f":"echo","a":[]})",
      "F" + std::to_string(PageRelay::kMaxContexts - 1));
  EXPECT_EQ(child_->sent().size(), sent + 1);
}

// The child dies: calls in progress answer undefined at once, contexts
// being created are asked again of the next child.
TEST_F(PageRelayTest, ALostChildLeavesNoAskWaiting) {
  const int context = CreateContext();
  Ask("call", R"({"k":"call","c":)" + std::to_string(context) + R"(,"f":"echo","a":[]})");
  Ask("ctx2", R"({"k":"ctx","u":"file:///b.html","n":"","t":false})", "F-sub");
  child_->Gone();
  // Detaching generation 1 answers the pending call at once but keeps the context ask, whose
  // kContextCreated is sent again to the next child.
  relay_->DetachChild(1);
  EXPECT_EQ(AnswerTo("call"), "null");
  EXPECT_EQ(AnswerTo("ctx2"), "<none>");
  // Without a child a call has nobody to go to.
  Ask("call2", R"({"k":"call","c":)" + std::to_string(context) + R"(,"f":"echo","a":[]})");
  EXPECT_EQ(AnswerTo("call2"), "null");

  auto next = std::make_shared<RecordingChild>();
  relay_->AttachChild(next, 2);
  auto sent = next->sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, static_cast<uint32_t>(RelayMessage::kContextCreated));
  EXPECT_EQ(sent[0].second->GetString(4).ToString(), "file:///b.html");
  // Messages of the old child's generation are not believed.
  CefRefPtr<ListValueImpl> ready = new ListValueImpl();
  ready->SetInt(0, sent[0].second->GetInt(0));
  ready->SetInt(1, 0);
  ready->SetInt(2, 0);
  // Three entries: the context, no functions, no scripts. Tagged generation 1 after generation 2
  // attached it is ignored; under generation 2 it answers ctx2.
  relay_->OnChildMessage(1, static_cast<uint32_t>(RelayMessage::kContextReady), EncodeList(*ready));
  EXPECT_EQ(AnswerTo("ctx2"), "<none>");
  relay_->OnChildMessage(2, static_cast<uint32_t>(RelayMessage::kContextReady), EncodeList(*ready));
  EXPECT_NE(AnswerTo("ctx2").find("\"f\":[]"), std::string::npos);
}

TEST_F(PageRelayTest, ScriptsAPageCannotEvaluateRunThroughTheBrowserOnce) {
  Ask("r1", R"({"k":"ctx","u":"https://example.org/","n":"","t":true})");
  const int context = child_->sent().back().second->GetInt(0);
  ChildReadiesContext(context, {}, {{"announce()", "a.js", 3}});
  const std::string run = R"({"k":"run","c":)" + std::to_string(context) + "}";
  // Both asks answer null at once; the scripts go to the UI thread and leave the context, so
  // announce() runs only once, in frame 1, with its url and line.
  Ask("run1", run);
  Ask("run2", run);
  EXPECT_EQ(AnswerTo("run1"), "null");
  EXPECT_EQ(AnswerTo("run2"), "null");
  browser_.RunUiTasks();
  EXPECT_EQ(browser_.scripts, std::vector<std::string>{"1|announce()|a.js|3"});
}

TEST_F(PageRelayTest, ChildMessagesForTheBrowserGoThroughTheUiThreadAndStopAfterStop) {
  // A process message is the browser id, the message name, then its arguments; the delegate gets a
  // message of that name whose arguments start with the true.
  CefRefPtr<ListValueImpl> message = new ListValueImpl();
  message->SetInt(0, kBrowser);
  message->SetString(1, "ClientRenderer.FocusedNodeChanged");
  message->SetBool(2, true);
  relay_->OnChildMessage(1, static_cast<uint32_t>(RelayMessage::kProcessMessage),
                         EncodeList(*message));
  EXPECT_TRUE(browser_.messages.empty());
  browser_.RunUiTasks();
  ASSERT_EQ(browser_.messages.size(), 1u);
  EXPECT_EQ(browser_.messages[0]->GetName().ToString(), "ClientRenderer.FocusedNodeChanged");
  EXPECT_TRUE(browser_.messages[0]->GetArgumentList()->GetBool(0));

  relay_->OnChildMessage(1, static_cast<uint32_t>(RelayMessage::kProcessMessage),
                         EncodeList(*message));
  relay_->Stop();
  browser_.RunUiTasks();  // posted before Stop, run after it: nothing
  EXPECT_EQ(browser_.messages.size(), 1u);
  // After Stop an ask is still answered, with null, and nothing is sent to the child.
  Ask("late", R"({"k":"ctx","u":"x","n":"","t":true})");
  EXPECT_EQ(AnswerTo("late"), "null");
}

// Pages ask from the DevTools reader while the child answers from its IO
// thread and the browser closes: every ask gets exactly one answer.
TEST_F(PageRelayTest, AsksRacingAnswersAndStopAreEachAnsweredOnce) {
  const int context = CreateContext();
  constexpr int kCalls = 300;
  std::thread pages([&] {
    for (int i = 0; i < kCalls; ++i) {
      Ask("c" + std::to_string(i),
          R"({"k":"call","c":)" + std::to_string(context) + R"(,"f":"echo","a":[]})");
    }
  });
  std::thread child([&] {
    size_t answered = 0;
    // Answers each kCall in sending order with an undefined result; the loop ends only once the
    // link is gone and nothing new was sent.
    while (child_->WaitForMoreThan(answered)) {
      auto sent = child_->sent();
      for (; answered < sent.size(); ++answered) {
        if (sent[answered].first != static_cast<uint32_t>(RelayMessage::kCall)) continue;
        CefRefPtr<ListValueImpl> result = new ListValueImpl();
        result->SetInt(0, sent[answered].second->GetInt(0));
        result->SetInt(1, 0);
        result->SetInt(2, 0);
        result->SetNull(3);
        result->SetString(4, "");
        relay_->OnChildMessage(1, static_cast<uint32_t>(RelayMessage::kCallResult),
                               EncodeList(*result));
      }
    }
  });
  std::thread closer([&] { relay_->Stop(); });
  pages.join();
  closer.join();
  // Gone lets the child thread's wait return, since after Stop nothing more is sent.
  child_->Gone();  // nothing more will come
  child.join();
  for (int i = 0; i < kCalls; ++i) {
    const std::string answer = AnswerTo("c" + std::to_string(i));
    EXPECT_TRUE(answer == "null" || answer == R"({"e":"","o":0,"v":[0]})") << i << ": " << answer;
  }
}

}  // namespace
}  // namespace cef_engine
