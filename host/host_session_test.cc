// HostSession against a stand-in sub-process (test/fake_subprocess.cc):
// real processes, pipes and the lifeline, no engine.
#include "host/host_session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "ipc/base/platform/process.h"
#include "ipc/base/platform/shared_memory.h"
#include "ipc/base/utf_string_conversions.h"
#include "protocol/view_messages.h"

namespace host {
namespace {

// One deadline serves for starting the session, for each read from the host channel, for each
// render event and for each wait for exit.
constexpr int64_t kDeadlineMs = 30000;

// The play becomes the sub-process's extra arguments. The home dir contains a space, so each test
// also sends it through the *%20* encoding.
SessionOptions FakeOptions(std::vector<std::string> play) {
  SessionOptions options;
  options.subprocess = HOST_FAKE_SUBPROCESS;
  options.home_dir = "/tmp/a home/b";
  options.timeout_ms = kDeadlineMs;
  options.extra_arguments = std::move(play);
  return options;
}

// The next message on the host channel that is not answered there.
std::unique_ptr<IPC::Message> NextMessage(HostSession& session) {
  std::unique_ptr<IPC::Message> message;
  // Every result other than a message, such as a timeout or a closed channel, yields null.
  // Requests that Next answers itself, like CreateIpcChannel, are never returned here.
  if (session.channel().Next(kDeadlineMs, &message) != HostChannel::ReadResult::kMessage) {
    return nullptr;
  }
  return message;
}

string16 NextTitle(HostSession& session) {
  std::unique_ptr<IPC::Message> message = NextMessage(session);
  ViewHostMsg_OnTitleChanged::Param title;
  // A readable sentinel lets a missing or mistyped message show up as a failed comparison instead
  // of a crash.
  if (!message || !ViewHostMsg_OnTitleChanged::Read(message.get(), &title)) return u"(none)";
  return std::get<0>(title);
}

RenderEvent NextEvent(HostSession& session) {
  RenderEvent event;
  // On timeout the event keeps its default kind, kFailed, and the marker name makes the failure
  // plain in the expectations.
  if (!session.NextRenderEvent(kDeadlineMs, &event)) event.channel_name = "(timed out)";
  return event;
}

TEST(HostSessionTest, HomeDirSpacesAreWrittenAsTheirCode) {
  struct Case {
    const char* path;
    const char* argument;
  } cases[] = {
      {"/tmp/home", "--vemo_home_dir=/tmp/home"},
      {"/tmp/a home/b", "--vemo_home_dir=/tmp/a*%20*home/b"},
      {"  ", "--vemo_home_dir=*%20**%20*"},
      {"", "--vemo_home_dir="},
  };
  // The cases cover a path without spaces, one inner space, a path of nothing but spaces (each
  // written separately) and an empty path, which leaves just the option name.
  for (const Case& c : cases) EXPECT_EQ(HostSession::HomeDirArgument(c.path), c.argument);
}

TEST(HostSessionTest, StartsTheSubprocessWithItsOptionsAndTakesItsHello) {
  auto session = HostSession::Start(FakeOptions({"serve", "0"}));
  ASSERT_TRUE(session);
  // The pid in the hello matches the process the session started, so the hello carries the
  // sub-process's own pid.
  EXPECT_EQ(session->subprocess_pid(), session->process_pid());
  EXPECT_NE(session->lifeline_pid(), 0u);
  // The lifeline is a third process: it is neither this test nor the sub-process.
  EXPECT_NE(session->lifeline_pid(), ipcbase::platform::CurrentProcessId());
  EXPECT_NE(session->lifeline_pid(), session->process_pid());
  EXPECT_LE(session->channel_id().size(), 40u);

  std::unique_ptr<IPC::Message> message = NextMessage(*session);
  ASSERT_TRUE(message);
  ViewHostMsg_DebugOutput::Param home;
  ASSERT_TRUE(ViewHostMsg_DebugOutput::Read(message.get(), &home));
  // The home dir reaches the sub-process still encoded, exactly as HomeDirArgument wrote it.
  EXPECT_EQ(std::get<1>(home), "/tmp/a*%20*home/b");

  // The fake runs until its host's lifeline ends.
  session->EndLifeline();
  // After the lifeline ends, the sub-process exits by itself with code 0.
  EXPECT_EQ(session->WaitForExit(kDeadlineMs), 0);
}

TEST(HostSessionTest, ServesARenderChannelOnAThreadOfItsOwn) {
  auto session = HostSession::Start(FakeOptions({"serve", "2"}));
  ASSERT_TRUE(session);
  // The handler is installed before the first Next. The render channel is only requested and
  // answered inside Next, so no call can reach the default handler first.
  session->SetJavascriptHandler([](const ViewHostMsg_OnJavascriptCallback_Params& call) {
    ViewHostMsg_OnJavascriptCallback_ReturnVal value;
    value.type = ViewHostMsg_OnJavascriptCallback_ReturnVal::TYPE_STRING;
    value.string_value = call.function_name + u":" + call.argument;
    return value;
  });
  ASSERT_TRUE(NextMessage(*session));  // the home dir; the channel request is answered next
  // Each answer of the handler comes back on the host channel as a title change, in call order.
  EXPECT_EQ(NextTitle(*session), u"f:arg0");
  EXPECT_EQ(NextTitle(*session), u"f:arg1");
  ASSERT_EQ(session->render_channel_names().size(), 1u);
  const std::string name = session->render_channel_names()[0];
  // The first render channel is named after the host channel id with ".r0" appended.
  EXPECT_EQ(name, session->channel_id() + ".r0");

  // The events arrive in this order: requested, connected, the two synchronous calls with their
  // answers, one asynchronous call without an answer, then closed.
  RenderEvent event = NextEvent(*session);
  EXPECT_EQ(event.kind, RenderEvent::Kind::kRequested);
  EXPECT_EQ(event.channel_name, name);
  event = NextEvent(*session);
  EXPECT_EQ(event.kind, RenderEvent::Kind::kConnected);
  // The pid in the render hello is the sub-process's own, so the sub-process also serves as the
  // render side here.
  EXPECT_EQ(event.pid, static_cast<int32_t>(session->process_pid()));
  for (const char16_t* argument : {u"arg0", u"arg1"}) {
    event = NextEvent(*session);
    ASSERT_EQ(event.kind, RenderEvent::Kind::kMessage);
    ASSERT_TRUE(event.message);
    EXPECT_EQ(event.message->type(), ViewHostMsg_OnJavascriptCallbackSync::ID);
    ViewHostMsg_OnJavascriptCallbackSync::SendParam call;
    ASSERT_TRUE(ViewHostMsg_OnJavascriptCallbackSync::Read(event.message.get(), &call));
    EXPECT_EQ(std::get<0>(call).argument, argument);
    EXPECT_EQ(std::get<0>(call).channel_name, name);
    ASSERT_TRUE(event.answer);
    EXPECT_EQ(event.answer->string_value, u"f:" + string16(argument));
  }
  event = NextEvent(*session);
  ASSERT_EQ(event.kind, RenderEvent::Kind::kMessage);
  EXPECT_EQ(event.message->type(), ViewHostMsg_OnJavascriptCallbackAsync::ID);
  EXPECT_FALSE(event.answer);
  event = NextEvent(*session);
  EXPECT_EQ(event.kind, RenderEvent::Kind::kClosed);
  EXPECT_EQ(event.channel_name, name);

  session->EndLifeline();
  EXPECT_EQ(session->WaitForExit(kDeadlineMs), 0);
}

TEST(HostSessionTest, TheDefaultAnswerEchoesTheArgument) {
  auto session = HostSession::Start(FakeOptions({"serve", "1"}));
  ASSERT_TRUE(session);
  ASSERT_TRUE(NextMessage(*session));
  // Without a handler, the answer is the call's argument itself.
  EXPECT_EQ(NextTitle(*session), u"arg0");
}

// Handlers are swapped on this thread while the render thread answers with
// them: every answer comes whole from one of the two.
TEST(HostSessionTest, HandlerSwapsRaceNoAnswer) {
  auto session = HostSession::Start(FakeOptions({"serve", "200"}));
  ASSERT_TRUE(session);
  auto answer_with = [](const char16_t* text) {
    return [text](const ViewHostMsg_OnJavascriptCallback_Params&) {
      ViewHostMsg_OnJavascriptCallback_ReturnVal value;
      value.type = ViewHostMsg_OnJavascriptCallback_ReturnVal::TYPE_STRING;
      value.string_value = text;
      return value;
    };
  };
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    // The swapper alternates between the two handlers as fast as it can until all 200 titles have
    // been read.
    for (int i = 0; !done; ++i) session->SetJavascriptHandler(answer_with(i % 2 ? u"odd" : u"even"));
  });
  ASSERT_TRUE(NextMessage(*session));
  for (int i = 0; i < 200; ++i) {
    const string16 title = NextTitle(*session);
    // A call answered before the first swap still gets the default echo of its own argument, "arg"
    // plus its index; every other answer must be one handler's full text.
    EXPECT_TRUE(title == u"odd" || title == u"even" || title == u"arg" + ipcbase::UTF8ToUTF16(std::to_string(i)))
        << ipcbase::UTF16ToUTF8(title);
  }
  done = true;
  swapper.join();
}

TEST(HostSessionTest, ARequestDuringShutdownGetsAnErrorReply) {
  // The sub-process sends a synchronous request while it shuts down. WaitForExit has to send an
  // error reply, or the exit would not come within the deadline.
  auto session = HostSession::Start(FakeOptions({"ask-on-exit"}));
  ASSERT_TRUE(session);
  session->EndLifeline();
  EXPECT_EQ(session->WaitForExit(kDeadlineMs), 0);
}

TEST(HostSessionTest, StartFailsWhenTheSubprocessDoesNotSayHello) {
  // The three failures are an exit before the hello, a process that never says hello (this one
  // waits out the whole timeout) and an executable that does not exist.
  EXPECT_FALSE(HostSession::Start(FakeOptions({"exit"})));
  EXPECT_FALSE(HostSession::Start(FakeOptions({"no-hello"})));
  SessionOptions missing = FakeOptions({});
  missing.subprocess = "/nonexistent/vemo-subprocess";
  EXPECT_FALSE(HostSession::Start(missing));
}

TEST(HostSessionTest, DestructionLeavesNoProcessBehind) {
  auto session = HostSession::Start(FakeOptions({"serve", "0"}));
  ASSERT_TRUE(session);
  // Both processes are opened for watching while they still run, so their exit can be checked
  // after the session is gone.
  auto subprocess = ipcbase::platform::ProcessWatch::Open(session->process_pid());
  auto lifeline = ipcbase::platform::ProcessWatch::Open(session->lifeline_pid());
  ASSERT_TRUE(subprocess);
  ASSERT_TRUE(lifeline);
  EXPECT_FALSE(subprocess->HasExited());
  session.reset();
  // Both processes have exited by the time the destructor returns, so the checks need no wait.
  EXPECT_TRUE(subprocess->HasExited());
  EXPECT_TRUE(lifeline->HasExited());
}

TEST(HostSessionTest, SurfacesGetFreshNamesTheSubprocessCanOpen) {
  auto session = HostSession::Start(FakeOptions({"serve", "0"}));
  ASSERT_TRUE(session);
  auto first = session->CreateSurface(16, 8);
  auto second = session->CreateSurface(16, 8);
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first->name(), second->name());
  // Opening the surface by name from outside the session, as the sub-process would, shows that the
  // name refers to a real mapping of the full surface size.
  auto view = ipcbase::platform::SharedMemoryRegion::Open(ipcbase::ASCIIToUTF16(first->name()), false);
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->Map(Surface::MappingBytes(16, 8)));
  // A surface with zero width cannot be created, and the result is null.
  EXPECT_FALSE(session->CreateSurface(0, 8));
}

}  // namespace
}  // namespace host
