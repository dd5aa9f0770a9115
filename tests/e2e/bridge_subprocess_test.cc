// The JavaScript bridge end to end: host-named functions in the pages of
// the real vemo-subprocess and headless engine, called by the pages, and
// answered by the reference host's session over the render child's own
// channel.
#include <gtest/gtest.h>
#include <signal.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/surface.h"
#include "ipc/base/utf_string_conversions.h"
#include "protocol/view_messages.h"
#include "tests/e2e/local_http_server.h"
#include "tests/e2e/subprocess_support.h"

namespace {

using host::HostSession;
using host::RenderEvent;
using ReturnVal = ViewHostMsg_OnJavascriptCallback_ReturnVal;

constexpr uint32_t kRoutingId = 1;
constexpr int64_t kDeadlineMs = e2e::kSubprocessDeadlineMs;

// An asynchronous call as the host received it.
struct AsyncCall {
  std::u16string function;
  std::u16string argument;
  std::string channel;
};

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = e2e::FreshDir("bridge");
    host::SessionOptions options;
    options.subprocess = VEMO_SUBPROCESS;
    options.home_dir = home_;
    session_ = HostSession::Start(options);
    ASSERT_TRUE(session_);
  }
  void TearDown() override {
    session_.reset();
    std::filesystem::remove_all(home_);
  }

  // A window with the functions every page here uses: echo (synchronous,
  // the host answers with the argument), report (asynchronous), answer and
  // block (synchronous, answered by the test's handler).
  void CreateWindow() {
    surface_ = session_->CreateSurface(320, 240);
    ASSERT_TRUE(surface_);
    ASSERT_TRUE(channel().Send(ViewMsg_CreateWindow(kRoutingId, 320, 240, 1.0f,
                                                    host::MakeTileGrid(320, 240, 64),
                                                    surface_->name())));
    ASSERT_TRUE(e2e::NextOfType(channel(), ViewHostMsg_OnCreatedWindow::ID));
    for (auto [name, sync] : {std::pair{u"echo", true}, {u"report", false}, {u"answer", true},
                              {u"block", true}}) {
      ASSERT_TRUE(channel().Send(ViewMsg_AddBindOnStartLoading(kRoutingId, name, sync)));
    }
  }

  host::HostChannel& channel() { return session_->channel(); }

  void Navigate(const std::string& url) {
    ASSERT_TRUE(channel().Send(ViewMsg_NavigateTo(kRoutingId, url)));
  }

  bool TitleBecomes(const std::u16string& title) {
    return e2e::NextOfType(channel(), ViewHostMsg_OnTitleChanged::ID, [&](const IPC::Message& m) {
             return e2e::IsTitle(m, title);
           }) != nullptr;
  }

  // The title the page sets once it is not "loading" any more.
  std::u16string NextTitle() {
    std::u16string title;
    e2e::NextOfType(channel(), ViewHostMsg_OnTitleChanged::ID, [&](const IPC::Message& m) {
      ViewHostMsg_OnTitleChanged::Param p;
      if (!ViewHostMsg_OnTitleChanged::Read(&m, &p) || std::get<0>(p) == u"loading") return false;
      title = std::get<0>(p);
      return true;
    });
    return title;
  }

  // Reads render channel events until an asynchronous call whose argument
  // `done` takes; every asynchronous call read is kept in calls_.
  bool AsyncCallUntil(const std::function<bool(const std::u16string&)>& done) {
    RenderEvent event;
    while (session_->NextRenderEvent(kDeadlineMs, &event)) {
      if (event.kind == RenderEvent::Kind::kConnected) child_pid_ = event.pid;
      if (event.kind != RenderEvent::Kind::kMessage ||
          event.message->type() != ViewHostMsg_OnJavascriptCallbackAsync::ID) {
        continue;
      }
      ViewHostMsg_OnJavascriptCallbackAsync::Param p;
      if (!ViewHostMsg_OnJavascriptCallbackAsync::Read(event.message.get(), &p)) continue;
      const auto& call = std::get<0>(p);
      calls_.push_back({call.function_name, call.argument, call.channel_name});
      if (done(call.argument)) return true;
    }
    return false;
  }
  bool Reported(const std::u16string& argument) {
    return AsyncCallUntil([&](const std::u16string& a) { return a == argument; });
  }
  int CountReported(const std::u16string& prefix) const {
    int count = 0;
    for (const AsyncCall& call : calls_) count += call.argument.rfind(prefix, 0) == 0;
    return count;
  }

  // The asynchronous calls' arguments so far, for failure messages.
  std::string Calls() const {
    std::string text = "calls:";
    for (const AsyncCall& call : calls_) text += " \"" + ipcbase::UTF16ToUTF8(call.argument) + "\"";
    return text;
  }

  std::filesystem::path home_;
  std::unique_ptr<HostSession> session_;
  std::unique_ptr<host::Surface> surface_;
  std::vector<AsyncCall> calls_;
  int child_pid_ = -1;
};

TEST_F(BridgeTest, TheFirstScriptOfAPageCallsBothKindsAndTheHostHearsThemOnTheRenderChannel) {
  CreateWindow();
  Navigate(e2e::PageUrl("bridge_first.html"));
  ASSERT_TRUE(TitleBecomes(u"first:from the first script"));
  ASSERT_TRUE(Reported(u"first script"));
  const AsyncCall& call = calls_.back();
  EXPECT_EQ(call.function, u"report");
  // The render child's own channel, named in the call itself.
  const std::vector<std::string> names = session_->render_channel_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(call.channel, names[0]);
}

TEST_F(BridgeTest, ASynchronousCallReturnsTheHostsValueOfEachKindAndUndefinedForAnError) {
  session_->SetJavascriptHandler(
      [](const ViewHostMsg_OnJavascriptCallback_Params& call) -> std::optional<ReturnVal> {
        ReturnVal value;
        if (call.argument == u"int") {
          value.type = ReturnVal::TYPE_INT;
          value.int_value = 42;
        } else if (call.argument == u"bool") {
          value.type = ReturnVal::TYPE_BOOL;
          value.bool_value = true;
        } else if (call.argument == u"double") {
          value.type = ReturnVal::TYPE_DOUBLE;
          value.double_value = 2.5;
        } else if (call.argument == u"string") {
          value.type = ReturnVal::TYPE_STRING;
          value.string_value = u"text";
        } else {
          return std::nullopt;  // an error reply
        }
        return value;
      });
  CreateWindow();
  Navigate(e2e::PageUrl("bridge_values.html"));
  EXPECT_EQ(NextTitle(),
            u"number:42,boolean:true,number:2.5,string:text,undefined:undefined");
}

TEST_F(BridgeTest, TheFunctionsCannotBeOverwrittenDeletedRedefinedOrListed) {
  CreateWindow();
  Navigate(e2e::PageUrl("bridge_locked.html"));
  EXPECT_EQ(NextTitle(),
            u"flags:false/false/false keys:false for-in:false assigned:function "
            u"deleted:false/function redefine-refused works:still");
}

TEST_F(BridgeTest, APageThatDefinesTheAnnouncementHearsItOncePerContextBeforeItsLoad) {
  CreateWindow();
  Navigate(e2e::PageUrl("bridge_announce.html"));
  ASSERT_TRUE(TitleBecomes(u"main announced 1"));
  ASSERT_TRUE(Reported(u"main load after 1"));
  EXPECT_EQ(CountReported(u"main announced with function while "), 1);
  EXPECT_EQ(CountReported(u"frame announced with function while "), 1);
  EXPECT_EQ(CountReported(u"frame load after 1"), 1);
  EXPECT_EQ(CountReported(u"main announced"), 1);
  EXPECT_EQ(CountReported(u"frame announced"), 1);
}

// Pages whose policy blocks the bridge's requests: from the start (an
// iframe with a sync-xhr policy of none) or from the page's first script on
// (a connect-src policy set by the page); a sandboxed frame that may not
// open dialogs asks through requests. A sandboxed frame that may do
// neither has no way back: it gets no functions, and a console line says
// why.
TEST_F(BridgeTest, CallsWorkUnderConnectSrcNoneAndSyncXhrNoneAndNeverShowAsDialogs) {
  CreateWindow();
  Navigate(e2e::PageUrl("bridge_blocked.html"));
  // The window's messages up to the console line (the host serves the
  // render channel's request meanwhile): no dialog among them.
  std::vector<uint32_t> seen;
  auto console = e2e::NextOfType(
      channel(), ViewHostMsg_OnConsoleMessage::ID,
      [](const IPC::Message& m) {
        ViewHostMsg_OnConsoleMessage::Param p;
        return ViewHostMsg_OnConsoleMessage::Read(&m, &p) &&
               std::get<0>(p).find(u"functions of the application are not available") !=
                   std::u16string::npos;
      },
      &seen);
  EXPECT_TRUE(console);
  const std::vector<std::u16string> expected = {u"main:under connect-src none",
                                                u"sync-xhr frame:under sync-xhr none",
                                                u"sandboxed:undefined",
                                                u"sandboxed:no dialogs:through a request"};
  ASSERT_TRUE(AsyncCallUntil([&](const std::u16string&) {
    for (const auto& text : expected) {
      if (CountReported(text) == 0) return false;
    }
    return true;
  })) << Calls();
  for (const auto& text : expected) EXPECT_EQ(CountReported(text), 1) << Calls();
  ASSERT_TRUE(e2e::NextOfType(channel(), ViewHostMsg_OnLoadingStateChanged::ID, nullptr, &seen));
  for (uint32_t type : seen) EXPECT_NE(type, ViewHostMsg_OnScriptAlert::ID);
}

// Served over HTTP with a policy header that forbids requests and eval from
// the very start, embedding a page of another site.
TEST_F(BridgeTest, FunctionsExistUnderAHeaderPolicyAndInACrossSiteFrame) {
  vemo_e2e::LocalHttpServer server(VEMO_E2E_PAGES);
  ASSERT_TRUE(server.Start());
  CreateWindow();
  Navigate(server.Url("127.0.0.1", "subprocess/bridge_csp.html"));
  EXPECT_EQ(NextTitle(), u"csp:under the header policy announced 1");
  ASSERT_TRUE(Reported(u"cross-site localhost:from the other site"));
}

// The host holds an achievement image back (the engine's IO thread waits
// for it); a bound call of the same page is answered meanwhile.
TEST_F(BridgeTest, ACallIsAnsweredWhileTheHostHoldsAnImageBack) {
  CreateWindow();
  Navigate(e2e::PageUrl("bridge_image.html"));
  std::unique_ptr<IPC::Message> request =
      e2e::NextOfType(channel(), ViewHostMsg_GetAchievementImage::ID);
  ASSERT_TRUE(request);
  EXPECT_TRUE(Reported(u"while the image is held:answered"));
  ASSERT_TRUE(channel().SendErrorReply(*request));
}

// The render child dies while a page waits in a synchronous call: the call
// returns undefined, a new child takes over, and the sub-process carries on.
TEST_F(BridgeTest, KillingTheRenderChildDuringASynchronousCallReturnsUndefined) {
  std::mutex lock;
  std::condition_variable changed;
  bool called = false, released = false;
  session_->SetJavascriptHandler(
      [&](const ViewHostMsg_OnJavascriptCallback_Params& call) -> std::optional<ReturnVal> {
        ReturnVal value;
        value.type = ReturnVal::TYPE_STRING;
        value.string_value = call.argument;
        if (call.function_name != u"block") return value;
        std::unique_lock<std::mutex> hold(lock);
        called = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
        return value;
      });
  // The handler is let go whatever happens, or the session could not end.
  struct Release {
    std::function<void()> run;
    ~Release() { run(); }
  } release{[&] {
    {
      std::lock_guard<std::mutex> hold(lock);
      released = true;
    }
    changed.notify_all();
  }};
  CreateWindow();
  Navigate(e2e::PageUrl("bridge_block.html"));
  ASSERT_TRUE(TitleBecomes(u"ready"));
  RenderEvent event;
  while (child_pid_ <= 0 && session_->NextRenderEvent(kDeadlineMs, &event)) {
    if (event.kind == RenderEvent::Kind::kConnected) child_pid_ = event.pid;
  }
  ASSERT_GT(child_pid_, 0);
  ASSERT_TRUE(channel().Send(ViewMsg_ExecuteJavascript(kRoutingId, u"callAndShow()")));
  {
    std::unique_lock<std::mutex> hold(lock);
    ASSERT_TRUE(changed.wait_for(hold, std::chrono::milliseconds(kDeadlineMs), [&] { return called; }));
  }
  ASSERT_EQ(kill(child_pid_, SIGKILL), 0);
  EXPECT_TRUE(TitleBecomes(u"after:undefined"));
  release.run();
  // The page goes on by itself; a new child is in place for its next
  // document before that document's first script.
  ASSERT_TRUE(channel().Send(ViewMsg_ExecuteJavascript(
      kRoutingId, u"location.href = 'bridge_first.html'")));
  EXPECT_TRUE(TitleBecomes(u"first:from the first script"));
  EXPECT_GE(session_->render_channel_names().size(), 2u);
}

}  // namespace
