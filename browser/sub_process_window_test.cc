// The window against the scripted engine: what it asks of the engine, and
// the exact bytes of every message it sends to the host.
#include "browser/sub_process_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cef/testing/scripted_engine.h"
#include "ipc/base/test/test_bytes.h"
#include "ipc/base/utf_string_conversions.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"

namespace vemo {
namespace {

using cef_testing::Call;
using cef_testing::ScriptedEngine;
using ipcbase::test::NormalHex;
using ipcbase::test::SerializedHex;

// Records what the window sends; answers ViewHostMsg_CreateIpcChannel with
// `channel_name`, or fails it when `answer_channel` is false.
class FakeOwner final : public WindowOwner {
 public:
  // Records each message the window sends as hex and answers sync requests as the host would, so
  // tests can check exact bytes without a host process.
  virtual ~FakeOwner() = default;
  // Takes ownership of every message; sync messages are recorded and then answered here with a
  // ViewHostMsg_CreateIpcChannel reply carrying channel_name, while other messages are recorded
  // and reported as sent.
  bool SendToHost(IPC::Message* message) override {
    std::unique_ptr<IPC::Message> owned(message);
    if (owned->is_sync()) {
      auto* request = static_cast<IPC::SyncMessage*>(owned.get());
      sent_hex.push_back(SerializedHex(*owned));
      // With answer_channel false the request is still recorded, but the send fails, which is how
      // the window's handling of a missing channel is exercised.
      if (!answer_channel) return false;
      std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::MakeReply(*owned);
      ViewHostMsg_CreateIpcChannel::WriteReplyParams(reply.get(), std::make_tuple(channel_name));
      // ReadOutputs fills the window's waiting output from the built reply, and its result becomes
      // the result of the send.
      return request->TakeReplyDeserializer()->ReadOutputs(*reply);
    }
    sent_hex.push_back(SerializedHex(*owned));
    return true;
  }
  void OnWindowDestroyed() override { ++destroyed; }

  // Swapping leaves sent_hex empty, so each check sees only what was sent since the previous take.
  std::vector<std::string> TakeSent() {
    std::vector<std::string> taken;
    taken.swap(sent_hex);
    return taken;
  }

  std::vector<std::string> sent_hex;
  int destroyed = 0;
  bool answer_channel = true;
  std::string channel_name = "render.1";
};

class SubProcessWindowTest : public ::testing::Test {
 protected:
  // Each test starts its own engine with windowless rendering enabled, since the window paints off
  // screen.
  void SetUp() override {
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
    engine_ = ScriptedEngine::Get();
  }
  void TearDown() override {
    // The test's reference is released before the engine shuts down; the engine may still hold its
    // own.
    window_ = nullptr;
    CefShutdown();
  }

  void MakeWindow(float scale = 1.0f) {
    // Routing id 7 matches the id every delivered message carries, and the single tile covers the
    // whole 64 by 32 window.
    window_ = SubProcessWindow::Create(&owner_, 7, 64, 32, scale, {{0, 0, 64, 32}}, "no-such-map");
  }
  // Runs the engine until the window has its browser.
  int Live() {
    // One round of engine work delivers OnAfterCreated; 0 means the browser has not arrived, so
    // tests assert a nonzero id before using it.
    CefDoMessageLoopWork();
    return window_->browser() ? window_->browser()->GetIdentifier() : 0;
  }
  // Keeps the engine's recorded calls of one type in their original order.
  std::vector<Call> CallsOf(Call::Type type) {
    std::vector<Call> matching;
    for (const Call& call : engine_->calls()) {
      if (call.type == type) matching.push_back(call);
    }
    return matching;
  }
  // Hands messages straight to the window on the test thread, which plays the main thread.
  void Deliver(const IPC::Message& message) { window_->OnMessageReceived(message); }

  FakeOwner owner_;
  ScriptedEngine* engine_ = nullptr;
  CefRefPtr<SubProcessWindow> window_;
};

// Creation sends its one announcement before any engine round, asks for a transparent browser with
// file access and no URL, and reports a view rect of the created size.
TEST_F(SubProcessWindowTest, CreationAsksForATransparentBrowserAndTellsTheHost) {
  MakeWindow();
  EXPECT_EQ(owner_.TakeSent(),
            std::vector<std::string>{NormalHex("00000000 07000000 0a000200 02000000")});
  auto created = CallsOf(Call::kCreateBrowser);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_TRUE(created[0].transparent);
  EXPECT_EQ(created[0].file_access, STATE_ENABLED);
  EXPECT_EQ(created[0].url, "");
  ASSERT_NE(Live(), 0);
  CefRect rect;
  EXPECT_TRUE(window_->GetViewRect(window_->browser(), rect));
  EXPECT_EQ(rect, CefRect(0, 0, 64, 32));
}

TEST_F(SubProcessWindowTest, NavigationBeforeTheBrowserLoadsOnlyTheLastUrlOnceItExists) {
  MakeWindow();
  Deliver(ViewMsg_NavigateTo(7, "https://a.example/"));
  Deliver(ViewMsg_NavigateTo(7, "https://b.example/"));
  Deliver(ViewMsg_ExecuteJavascript(7, u"1+1"));
  Deliver(ViewMsg_MouseMoved(7, 0x200, 0, 0x00050004));
  Deliver(ViewMsg_KeyEvent(7, 0x100, 0x41, 0, 0));
  // Nothing loads while the browser is still missing; only the last URL is kept.
  EXPECT_TRUE(CallsOf(Call::kLoadURL).empty());
  ASSERT_NE(Live(), 0);
  auto loads = CallsOf(Call::kLoadURL);
  ASSERT_EQ(loads.size(), 1u);
  EXPECT_EQ(loads[0].url, "https://b.example/");
  // Scripts and input that arrive before the browser are dropped rather than replayed once it
  // exists.
  EXPECT_TRUE(CallsOf(Call::kExecuteJavaScript).empty());
  EXPECT_TRUE(CallsOf(Call::kMouseMove).empty());
  EXPECT_TRUE(CallsOf(Call::kKey).empty());
  // Later navigations and scripts run at once, in the main frame.
  Deliver(ViewMsg_NavigateTo(7, "https://c.example/"));
  Deliver(ViewMsg_ExecuteJavascript(7, u"document.title='x'"));
  EXPECT_EQ(CallsOf(Call::kLoadURL).back().url, "https://c.example/");
  auto scripts = CallsOf(Call::kExecuteJavaScript);
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].code, u"document.title='x'");
  EXPECT_EQ(scripts[0].url, "");
  EXPECT_EQ(scripts[0].start_line, 0);
}

TEST_F(SubProcessWindowTest, InputReachesTheBrowserTranslated) {
  MakeWindow();
  ASSERT_NE(Live(), 0);
  // The low 16 bits of lparam give x and the high 16 bits give y, read as signed: 0xFFFF0010 gives
  // x 16 and y -1.
  Deliver(ViewMsg_MouseMoved(7, 0x200, 0x0001, 0xFFFF0010));  // x 16, y -1, left button
  // 0x00080009 gives x 9 and y 8, as checked below.
  Deliver(ViewMsg_MouseButton(7, 0x201, 0x0001, 0x00080009));
  Deliver(ViewMsg_MouseButton(7, 0x202, 0, 0x00080009));
  // Only two clicks are expected, so this message produces no click call.
  Deliver(ViewMsg_MouseButton(7, 0x204, 0x0002, 0x00080009));  // right button: nothing
  Deliver(ViewMsg_MouseWheel(7, 0, -120));
  Deliver(ViewMsg_KeyEvent(7, 0x102, 0x61, 0x1e0001, 0));
  auto moves = CallsOf(Call::kMouseMove);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].mouse.x, 16);
  EXPECT_EQ(moves[0].mouse.y, -1);
  EXPECT_EQ(moves[0].mouse.modifiers & EVENTFLAG_LEFT_MOUSE_BUTTON, EVENTFLAG_LEFT_MOUSE_BUTTON);
  EXPECT_FALSE(moves[0].mouse_leave);
  auto clicks = CallsOf(Call::kMouseClick);
  ASSERT_EQ(clicks.size(), 2u);
  EXPECT_FALSE(clicks[0].mouse_up);
  EXPECT_TRUE(clicks[1].mouse_up);
  // Press and release share one click count.
  EXPECT_EQ(clicks[0].click_count, clicks[1].click_count);
  EXPECT_EQ(clicks[0].mouse.x, 9);
  EXPECT_EQ(clicks[0].mouse.y, 8);
  auto wheels = CallsOf(Call::kMouseWheel);
  ASSERT_EQ(wheels.size(), 1u);
  // The wheel message carries no position, so the wheel event uses the last one seen, x 9.
  EXPECT_EQ(wheels[0].mouse.x, 9);  // at the last position
  EXPECT_EQ(wheels[0].delta_y, -120);
  auto keys = CallsOf(Call::kKey);
  ASSERT_EQ(keys.size(), 1u);
  // The message 0x102 is expected to reach the browser as a KEYEVENT_CHAR carrying the key code
  // 0x61.
  EXPECT_EQ(keys[0].key.type, KEYEVENT_CHAR);
  EXPECT_EQ(keys[0].key.windows_key_code, 0x61);
}

// One engine event and the exact message it must become.
// (A message's last item carries no padding: the pickle pads before the next
// write, and there is none.)
struct EventCase {
  // Printed with a failing comparison so the case can be found.
  std::string name;
  // Drives one engine event, given the browser id and the id of a non-main frame.
  std::function<void(ScriptedEngine*, int browser, int64_t iframe)> play;
  std::vector<std::string> hex;  // what the host receives, in order
};

// Each event is played and given one engine round, and then only the messages it caused are
// compared.
TEST_F(SubProcessWindowTest, PageEventsBecomeTheirExactHostMessages) {
  const std::vector<EventCase> cases = {
      {"main-frame address",
       [](ScriptedEngine* e, int b, int64_t) { e->AddressChange(b, 0, "http://x/"); },
       {"0d000000 07000000 04000200 02000000 09000000 687474703a2f2f782f"}},
      {"iframe address sends nothing",
       [](ScriptedEngine* e, int b, int64_t f) { e->AddressChange(b, f, "http://y/"); },
       {}},
      {"title", [](ScriptedEngine* e, int b, int64_t) { e->TitleChange(b, u"Hi!"); },
       {"0a000000 07000000 08000200 02000000 03000000 480069002100"}},
      {"console",
       [](ScriptedEngine* e, int b, int64_t) { e->ConsoleMessage(b, u"m", u"s", 3); },
       {"14000000 07000000 06000200 02000000 01000000 6d000000 01000000 73000000 03000000"}},
      {"loading",
       [](ScriptedEngine* e, int b, int64_t) { e->LoadingStateChange(b, true, false, false); },
       {"04000000 07000000 01000200 02000000 01000000"}},
      {"main-frame load error",
       [](ScriptedEngine* e, int b, int64_t) {
         e->LoadError(b, 0, ERR_NAME_NOT_RESOLVED, "bad", "http://q/");
       },
       {"24000000 07000000 05000200 02000000 09000000 687474703a2f2f712f 000000 97ffffff"
        " 03000000 620061006400 0000 01000000"}},
      {"iframe load error is sent with is-main-frame false",
       [](ScriptedEngine* e, int b, int64_t f) { e->LoadError(b, f, ERR_FAILED, "", "a"); },
       {"14000000 07000000 05000200 02000000 01000000 61000000 feffffff 00000000 00000000"}},
      {"cursor", [](ScriptedEngine* e, int b, int64_t) { e->CursorChange(b, CT_HAND); },
       {"08000000 07000000 0b000200 02000000 02000100 00000000"}},
      {"alert",
       [](ScriptedEngine* e, int b, int64_t) {
         e->JSDialog(b, "http://o/", JSDIALOGTYPE_ALERT, u"x", u"");
       },
       {"20000000 07000000 07000200 02000000 01000000 78000000 00000000 09000000"
        " 687474703a2f2f6f2f 000000 00000000"}},
  };
  MakeWindow();
  int browser = Live();
  ASSERT_NE(browser, 0);
  // An added non-main frame lets the iframe cases show that address changes from it are dropped,
  // while its load errors are still sent.
  int64_t iframe = engine_->AddFrame(browser, "f", "http://f/");
  // Discards the creation announcement so the first case starts empty.
  owner_.TakeSent();
  for (const EventCase& c : cases) {
    c.play(engine_, browser, iframe);
    CefDoMessageLoopWork();
    std::vector<std::string> expected;
    // Expected strings go through NormalHex before being compared with what SerializedHex
    // recorded.
    for (const std::string& hex : c.hex) expected.push_back(NormalHex(hex));
    EXPECT_EQ(owner_.TakeSent(), expected) << c.name;
  }
}

// A prompt is suppressed, its handler returns false and its callback is never continued; the popup
// handler returns true, which cancels the popup.
TEST_F(SubProcessWindowTest, DialogsAreSuppressedAndPopupsCancelled) {
  MakeWindow();
  int browser = Live();
  ASSERT_NE(browser, 0);
  auto dialog = engine_->JSDialog(browser, "http://o/", JSDIALOGTYPE_PROMPT, u"q", u"d");
  auto popup = engine_->Popup(browser, "http://p/", "", true);
  CefDoMessageLoopWork();
  EXPECT_TRUE(dialog->delivered);
  EXPECT_TRUE(dialog->suppressed);
  EXPECT_FALSE(dialog->handler_returned);
  EXPECT_FALSE(dialog->continued);
  EXPECT_TRUE(popup->delivered);
  EXPECT_TRUE(popup->handler_returned);
}

// A finished load focuses the browser and applies the zoom: ln(1.44) / ln(1.2) = 2.
TEST_F(SubProcessWindowTest, LoadingStateChangesFocusTheBrowserAndApplyTheZoom) {
  MakeWindow(1.44f);
  int browser = Live();
  ASSERT_NE(browser, 0);
  engine_->LoadingStateChange(browser, false, false, false);
  CefDoMessageLoopWork();
  auto focus = CallsOf(Call::kFocus);
  ASSERT_EQ(focus.size(), 1u);
  EXPECT_TRUE(focus[0].flag);
  auto zoom = CallsOf(Call::kZoom);
  ASSERT_EQ(zoom.size(), 1u);
  EXPECT_NEAR(zoom[0].zoom_level, 2.0, 1e-6);
}

TEST_F(SubProcessWindowTest, ZoomLevelsFollowTheScale) {
  struct Case {
    float scale;
    double level;
  } cases[] = {{1.0f, 0.0}, {1.2f, 1.0}, {1.44f, 2.0}, {0.0f, 0.0}, {-2.0f, 0.0}};
  for (const Case& c : cases) {
    EXPECT_NEAR(SubProcessWindow::ZoomLevelForScale(c.scale), c.level, 1e-6) << c.scale;
  }
}

TEST_F(SubProcessWindowTest, ResizeTellsTheBrowserInOrder) {
  MakeWindow();
  ASSERT_NE(Live(), 0);
  // Clears the creation calls so only the resize's calls are compared.
  engine_->TakeCalls();
  ViewMsg_Tile_Params tiles{{{0, 0, 10, 10}}};
  Deliver(ViewMsg_ResizeWindow(7, 100, 50, 1.2f, tiles, "another-missing-map"));
  std::vector<Call::Type> types;
  for (const Call& call : engine_->TakeCalls()) types.push_back(call.type);
  // Zoom comes first, then the resize, the screen-info change and an invalidate, in this order.
  EXPECT_EQ(types, (std::vector<Call::Type>{Call::kZoom, Call::kWasResized,
                                            Call::kNotifyScreenInfoChanged, Call::kInvalidate}));
  CefRect rect;
  window_->GetViewRect(window_->browser(), rect);
  // The view rect reports the new size straight after the resize.
  EXPECT_EQ(rect, CefRect(0, 0, 100, 50));
}

TEST_F(SubProcessWindowTest, BindingsGoToEveryRenderProcessAfterWhatIsThere) {
  MakeWindow();
  // The same name added twice is kept twice, in the order the messages arrived.
  Deliver(ViewMsg_AddBindOnStartLoading(7, u"a", false));
  Deliver(ViewMsg_AddBindOnStartLoading(7, u"b", true));
  Deliver(ViewMsg_AddBindOnStartLoading(7, u"a", true));
  CefRefPtr<CefListValue> list = CefListValue::Create();
  list->SetInt(0, 99);
  // Entries are appended after what the list already holds, one name and then one sync flag per
  // binding.
  window_->OnRenderProcessThreadCreated(nullptr, list);
  ASSERT_EQ(list->GetSize(), 7u);
  EXPECT_EQ(list->GetInt(0), 99);
  EXPECT_EQ(list->GetString(1).ToString(), "a");
  EXPECT_FALSE(list->GetBool(2));
  EXPECT_EQ(list->GetString(3).ToString(), "b");
  EXPECT_TRUE(list->GetBool(4));
  EXPECT_EQ(list->GetString(5).ToString(), "a");
  EXPECT_TRUE(list->GetBool(6));
  // The engine asks on its IO thread.
  CefRefPtr<CefListValue> from_engine = engine_->RunRenderProcessThreadCreated();
  (void)from_engine;
}

// The engine's IO thread reads the bindings for a new render process while
// the host's messages add more on the main thread.
TEST_F(SubProcessWindowTest, BindingsAddedWhileARenderProcessStartsAreReadWhole) {
  MakeWindow();
  std::atomic<bool> done{false};
  // Stands in for the engine's IO thread, reading the bindings over and over while the main thread
  // adds more.
  std::thread io([&] {
    while (!done) {
      CefRefPtr<CefListValue> list = CefListValue::Create();
      window_->OnRenderProcessThreadCreated(nullptr, list);
      // Always whole pairs, names never torn.
      ASSERT_EQ(list->GetSize() % 2, 0u);
      // Names must be function0, function1 and so on, so each read is a whole prefix of the
      // additions.
      for (size_t i = 0; i < list->GetSize(); i += 2) {
        ASSERT_EQ(list->GetString(i).ToString(), "function" + std::to_string(i / 2));
      }
    }
  });
  // 200 bindings with alternating sync flags, delivered as the host would send them.
  for (int i = 0; i < 200; ++i) {
    Deliver(ViewMsg_AddBindOnStartLoading(7, u"function" + ipcbase::UTF8ToUTF16(std::to_string(i)),
                                          i % 2 == 0));
  }
  // The reader stops only after every addition, and join waits for its last read before the final
  // count.
  done = true;
  io.join();
  EXPECT_EQ(window_->bindings().size(), 200u);
}

TEST_F(SubProcessWindowTest, RenderChildrenGetAChannelOfTheirOwn) {
  struct Case {
    std::string type;
    bool answer;
    std::string reply;
    std::vector<std::string> expected_arguments;
  } cases[] = {
      {"renderer", true, "render.1", {"--vemo_ipc_channel_name=render.1"}},
      {"renderer", false, "", {"--vemo_ipc_channel_name="}},
      {"renderer", true, std::string(64, 'n'), {"--vemo_ipc_channel_name="}},
      {"renderer", true, std::string(63, 'n'), {"--vemo_ipc_channel_name=" + std::string(63, 'n')}},
      {"gpu-process", true, "x", {}},
  };
  MakeWindow();
  for (const Case& c : cases) {
    owner_.TakeSent();
    // Sets this case's host answer before the launch asks for a channel.
    owner_.answer_channel = c.answer;
    owner_.channel_name = c.reply;
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->SetProgram("vemo-subprocess");
    line->AppendSwitchWithValue("type", c.type);
    // The app argument is not needed here, so null is passed.
    window_->OnBeforeChildProcessLaunch(nullptr, line);
    CefCommandLine::ArgumentList arguments;
    line->GetArguments(arguments);
    std::vector<std::string> got;
    for (const CefString& a : arguments) got.push_back(a.ToString());
    EXPECT_EQ(got, c.expected_arguments) << c.type << " " << c.reply.size();
    // The request: control routing, sync flags, a request id only.
    auto sent = owner_.TakeSent();
    if (c.type == "renderer") {
      ASSERT_EQ(sent.size(), 1u);
      // Only a fixed-length prefix of the recorded request is compared.
      EXPECT_EQ(sent[0].substr(0, 47), NormalHex("04000000 ffffff7f 0d000200 26000000"));
    } else {
      EXPECT_TRUE(sent.empty());
    }
  }
}

TEST_F(SubProcessWindowTest, ADestroyedWindowIsSilentClosesItsBrowserAndDiesWithTheEngine) {
  MakeWindow();
  int browser = Live();
  ASSERT_NE(browser, 0);
  window_->Destroy();
  // The engine still holds references, so the window is not yet destroyed and the owner has heard
  // nothing.
  window_ = nullptr;  // the process lets go; the engine still holds it
  EXPECT_EQ(owner_.destroyed, 0);
  auto closes = CallsOf(Call::kCloseBrowser);
  ASSERT_EQ(closes.size(), 1u);
  // The browser is closed with the flag set.
  EXPECT_TRUE(closes[0].flag);
  engine_->TitleChange(browser, u"late");
  owner_.TakeSent();
  // After Destroy the late title sends nothing; the same round closes the browser, and the last
  // release runs the destructor, which tells the owner once.
  CefDoMessageLoopWork();  // the title, then OnBeforeClose and the release
  EXPECT_TRUE(owner_.TakeSent().empty());
  EXPECT_EQ(owner_.destroyed, 1);
}

TEST_F(SubProcessWindowTest, AWindowDestroyedBeforeItsBrowserExistsClosesItOnArrival) {
  MakeWindow();
  window_->Destroy();
  window_ = nullptr;
  // The browser arrives after Destroy, so the window closes it at once.
  CefDoMessageLoopWork();  // OnAfterCreated → CloseBrowser
  CefDoMessageLoopWork();  // OnBeforeClose
  EXPECT_EQ(CallsOf(Call::kCloseBrowser).size(), 1u);
  // Exactly one close and one destroyed notice, even though the browser did not exist when Destroy
  // ran.
  EXPECT_EQ(owner_.destroyed, 1);
}

}  // namespace
}  // namespace vemo
