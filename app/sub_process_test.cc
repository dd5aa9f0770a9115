// The process shell against the scripted engine, with the reference host's
// end of a real pipe as its peer.
#include "app/sub_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "browser/sub_process_window.h"
#include "cef/testing/scripted_engine.h"
#include "host/host_channel.h"
#include "host/host_session.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/test/child_process.h"
#include "ipc/base/utf_string_conversions.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"

namespace vemo {
namespace {

using cef_testing::Call;
using cef_testing::ScriptedEngine;
using host::HostChannel;

constexpr int64_t kDeadlineMs = 30000;

std::string UniqueId(const char* what) {
  static int counter = 0;
  return "app_shell_" + std::to_string(ipcbase::platform::CurrentProcessId()) + "_" +
         std::to_string(counter++) + "_" + what;
}

// Arguments as both the shell and the engine see them.
struct Arguments {
  explicit Arguments(std::vector<std::string> list) : narrow(std::move(list)) {
    for (std::string& word : narrow) {
      wide.push_back(ipcbase::UTF8ToUTF16(word));
      pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
  }
  CefMainArgs main_args() { return CefMainArgs(static_cast<int>(narrow.size()), pointers.data()); }
  std::vector<std::string> narrow;
  std::vector<string16> wide;
  std::vector<char*> pointers;
};

// A live stand-in for the host process (it lives as long as this test
// process), ended on demand by destroying it.
std::unique_ptr<ipcbase::test::ChildProcess> StartLifeline() {
  return ipcbase::test::ChildProcess::Start(
      host::HostSession::DefaultLifelinePath(),
      {std::to_string(ipcbase::platform::CurrentProcessId())}, {});
}

class SubProcessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    if (process_) {
      process_->Shutdown();
      process_ = nullptr;
    }
    EXPECT_EQ(ScriptedEngine::Get(), nullptr);
  }

  // Starts the browser role against a fresh host pipe and a live lifeline.
  void StartBrowser(const std::string& home_dir = "C:/Program*%20*Files/Game") {
    id_ = UniqueId("browser");
    host_ = HostChannel::Create(id_);
    ASSERT_TRUE(host_);
    lifeline_ = StartLifeline();
    ASSERT_TRUE(lifeline_);
    Arguments arguments({"vemo-subprocess", "--vemo_ipc_channel_name=" + id_,
                         "--vemo_pid=" + std::to_string(lifeline_->pid()),
                         "--vemo_home_dir=" + home_dir});
    process_ = new SubProcess();
    ASSERT_EQ(process_->Initialize(arguments.wide, arguments.main_args()), -1);
    ASSERT_TRUE(host_->Accept(kDeadlineMs));
    ASSERT_NE(ScriptedEngine::Get(), nullptr);
  }

  template <typename Predicate>
  bool PumpUntil(Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      process_->Update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The next message from the sub-process that is not its hello, pumping
  // the process meanwhile as its main loop would.
  std::unique_ptr<IPC::Message> Next() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
    std::unique_ptr<IPC::Message> message;
    while (std::chrono::steady_clock::now() < deadline) {
      process_->Update();
      switch (host_->Next(5, &message)) {
        case HostChannel::ReadResult::kMessage:
          return message;
        case HostChannel::ReadResult::kTimeout:
          break;
        default:
          return nullptr;
      }
    }
    return nullptr;
  }

  void CreateWindow(uint32_t routing_id) {
    ViewMsg_Tile_Params tiles;
    tiles.tiles.push_back({0, 0, 64, 64});
    ASSERT_TRUE(host_->Send(ViewMsg_CreateWindow(routing_id, 64, 64, 1.0f, tiles, "no-mapping")));
    ASSERT_TRUE(PumpUntil([&] {
      return process_->window() && process_->window()->routing_id() == routing_id;
    }));
    auto created = Next();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->type(), ViewHostMsg_OnCreatedWindow::ID);
    EXPECT_EQ(created->routing_id(), static_cast<int32_t>(routing_id));
  }

  int BrowserOf(uint32_t routing_id) {
    if (!PumpUntil([&] {
          auto window = process_->window();
          return window && window->routing_id() == routing_id && window->browser();
        })) {
      return 0;
    }
    return process_->window()->browser()->GetIdentifier();
  }

  bool CloseBrowserCalled(int browser_id) {
    for (const Call& call : ScriptedEngine::Get()->calls()) {
      if (call.type == Call::kCloseBrowser && call.browser_id == browser_id && call.flag) {
        return true;
      }
    }
    return false;
  }

  std::string id_;
  std::unique_ptr<HostChannel> host_;
  std::unique_ptr<ipcbase::test::ChildProcess> lifeline_;
  CefRefPtr<SubProcess> process_;
};

TEST_F(SubProcessTest, ABrowserStartWithoutAHostPidStartsNothing) {
  for (const char* pid : {"--vemo_pid=0", "--not_a_pid=5"}) {
    Arguments arguments({"vemo-subprocess", "--vemo_ipc_channel_name=never-opened", pid});
    CefRefPtr<SubProcess> process = new SubProcess();
    EXPECT_EQ(process->Initialize(arguments.wide, arguments.main_args()), 0) << pid;
    EXPECT_EQ(process->GetIpc()->channel_count(), 0u);
    EXPECT_EQ(ScriptedEngine::Get(), nullptr);
  }
}

TEST_F(SubProcessTest, AChildReturnsTheEnginesExitCodeAndClosesItsChannelFirst) {
  // (That a real render child says hello on its channel is shown end to end.)
  const std::string id = UniqueId("child");
  auto host = HostChannel::Create(id);
  ASSERT_TRUE(host);
  ScriptedEngine::SetChildProcessExitCode(3);
  Arguments arguments({"vemo-subprocess", "--type=renderer", "--vemo_ipc_channel_name=" + id});
  CefRefPtr<SubProcess> process = new SubProcess();
  EXPECT_EQ(process->Initialize(arguments.wide, arguments.main_args()), 3);
  ScriptedEngine::SetChildProcessExitCode(0);
  EXPECT_FALSE(process->is_browser());
  EXPECT_EQ(process->options().channel_name, id);
  // No IO thread of the channel outlives the child's main.
  EXPECT_EQ(process->GetIpc()->channel_count(), 0u);
  EXPECT_EQ(ScriptedEngine::Get(), nullptr);
}

TEST_F(SubProcessTest, TheEngineStartsWithTheFixedSettingsAndCookieSchemes) {
  StartBrowser();
  const CefSettings& settings = ScriptedEngine::Get()->settings();
  EXPECT_EQ(settings.size, 288u);
  EXPECT_EQ(settings.no_sandbox, 1);
  EXPECT_EQ(settings.multi_threaded_message_loop, 0);
  EXPECT_EQ(settings.windowless_rendering_enabled, 1);
  EXPECT_EQ(settings.log_severity, LOGSEVERITY_DISABLE);
  EXPECT_EQ(settings.single_process, 0);
  EXPECT_EQ(settings.command_line_args_disabled, 0);
  EXPECT_EQ(settings.pack_loading_disabled, 0);
  EXPECT_EQ(CefString(&settings.cache_path).ToString(), "C:/Program Files/Game");
  process_->Update();  // OnContextInitialized
  EXPECT_EQ(process_->cookieable_schemes(), (std::vector<CefString>{"http", "https"}));
  EXPECT_EQ(ScriptedEngine::Get()->cookie_schemes(), (std::vector<CefString>{"http", "https"}));
}

TEST_F(SubProcessTest, CreateWindowMakesTheWindowWhichGetsWindowMessages) {
  StartBrowser();
  CreateWindow(7);
  int browser = BrowserOf(7);
  ASSERT_NE(browser, 0);
  // Window messages reach it whatever routing id they carry.
  ASSERT_TRUE(host_->Send(ViewMsg_NavigateTo(99, "https://example.org/")));
  ASSERT_TRUE(PumpUntil([&] {
    for (const Call& call : ScriptedEngine::Get()->calls()) {
      if (call.type == Call::kLoadURL && call.url == "https://example.org/") return true;
    }
    return false;
  }));
}

TEST_F(SubProcessTest, ASecondCreateWindowClosesTheFirstWindowsBrowser) {
  StartBrowser();
  CreateWindow(1);
  int first = BrowserOf(1);
  ASSERT_NE(first, 0);
  CreateWindow(2);
  EXPECT_TRUE(CloseBrowserCalled(first));
  ASSERT_NE(BrowserOf(2), 0);
  // The first window no longer speaks to the host: the next message is the
  // second window's.
  ScriptedEngine::Get()->TitleChange(BrowserOf(2), u"second");
  auto title = Next();
  ASSERT_TRUE(title);
  EXPECT_EQ(title->type(), ViewHostMsg_OnTitleChanged::ID);
  EXPECT_EQ(title->routing_id(), 2);
}

TEST_F(SubProcessTest, DestroyWindowClosesTheBrowserAndTheWindowDiesWithIt) {
  StartBrowser();
  CreateWindow(3);
  int browser = BrowserOf(3);
  ASSERT_NE(browser, 0);
  ASSERT_TRUE(host_->Send(ViewMsg_DestroyWindow(12345)));
  ASSERT_TRUE(PumpUntil([&] { return process_->shutdown_ready(); }));
  EXPECT_TRUE(CloseBrowserCalled(browser));
  EXPECT_EQ(process_->window(), nullptr);
  // A second destroy, with no window left, does nothing.
  ASSERT_TRUE(host_->Send(ViewMsg_DestroyWindow(3)));
  process_->Update();
}

// A message with SYNC_BIT and a request id, as a host would send it.
IPC::Message SyncRequest(int32_t routing_id, uint32_t type, int request_id) {
  IPC::Message message(routing_id, type, IPC::Message::PRIORITY_NORMAL);
  message.set_sync();
  message.WriteInt(request_id);
  return message;
}

TEST_F(SubProcessTest, ASyncWindowMessageWithoutAWindowGetsAnErrorReply) {
  StartBrowser();
  // Dropped silently: an async window message, and a sync control message
  // of an unknown type.
  ASSERT_TRUE(host_->Send(ViewMsg_MouseMoved(1, 0x200, 0, 0)));
  ASSERT_TRUE(host_->Send(SyncRequest(IPC::kRoutingIdControl, 0x1000f, 41)));
  ASSERT_TRUE(host_->Send(SyncRequest(5, ViewMsg_ExecuteJavascript::ID, 42)));
  std::unique_ptr<IPC::Message> reply = Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->type(), IPC::kReplyMessageType);
  EXPECT_EQ(reply->routing_id(), 5);
  EXPECT_TRUE(reply->is_reply());
  EXPECT_TRUE(reply->is_reply_error());
  EXPECT_EQ(IPC::SyncMessage::GetRequestId(*reply), 42);
}

TEST_F(SubProcessTest, TheHostsLossClosesTheWindowAndEndsTheLoopOnceItIsGone) {
  StartBrowser();
  CreateWindow(4);
  int browser = BrowserOf(4);
  ASSERT_NE(browser, 0);
  process_->Update();
  EXPECT_FALSE(process_->parent_gone());
  lifeline_.reset();  // the host process ends
  // The next host check (at most 2 s away) finds it gone and closes the
  // browser in the same pass; the window object dies with the browser.
  ASSERT_TRUE(PumpUntil([&] { return process_->parent_gone(); }));
  EXPECT_TRUE(CloseBrowserCalled(browser));
  EXPECT_EQ(process_->window(), nullptr);
  ASSERT_TRUE(PumpUntil([&] { return process_->ShouldQuit(); }));
}

}  // namespace
}  // namespace vemo
