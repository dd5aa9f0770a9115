// The vemo-subprocess program over its real entry point, pipe, mapping and
// host watch, with the scripted engine inside (so it runs wherever the tree
// builds, under Wine too), driven by the reference host's session.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "host/host_session.h"
#include "host/surface.h"
#include "ipc/base/test/child_process.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"

namespace {

using host::HostChannel;
using host::HostSession;

constexpr int64_t kDeadlineMs = 30000;

std::unique_ptr<IPC::Message> NextOfType(HostChannel& channel, uint32_t type) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::unique_ptr<IPC::Message> message;
    if (channel.Next(200, &message) == HostChannel::ReadResult::kMessage &&
        message->type() == type) {
      return message;
    }
  }
  return nullptr;
}

TEST(SubprocessProgramTest, SaysHelloServesAWindowAndEndsSoonAfterItsHost) {
  host::SessionOptions options;
  options.subprocess = VEMO_SCRIPTED_SUBPROCESS;
  auto session = HostSession::Start(options);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->subprocess_pid(), session->process_pid());
  HostChannel& channel = session->channel();

  // No window yet: a synchronous window message is answered with an error.
  IPC::Message request(3, ViewMsg_NavigateTo::ID, IPC::Message::PRIORITY_NORMAL);
  request.set_sync();
  request.WriteInt(5);
  ASSERT_TRUE(channel.Send(request));
  auto reply = NextOfType(channel, IPC::kReplyMessageType);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_reply_error());
  EXPECT_EQ(IPC::SyncMessage::GetRequestId(*reply), 5);

  // A window on a real mapping, then its destruction.
  auto surface = session->CreateSurface(64, 64);
  ASSERT_TRUE(surface);
  ASSERT_TRUE(channel.Send(
      ViewMsg_CreateWindow(3, 64, 64, 1.0f, host::MakeTileGrid(64, 64, 32), surface->name())));
  auto created = NextOfType(channel, ViewHostMsg_OnCreatedWindow::ID);
  ASSERT_TRUE(created);
  EXPECT_EQ(created->routing_id(), 3);
  ASSERT_TRUE(channel.Send(ViewMsg_DestroyWindow(3)));

  // With the window gone there is no grace: the next host check (within 2 s)
  // and 100 drain passes (about 1 s) end the process.
  const auto start = std::chrono::steady_clock::now();
  session->EndLifeline();
  EXPECT_EQ(session->WaitForExit(7000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
}

TEST(SubprocessProgramTest, WithoutArgumentsItEndsWithMinusOne) {
  auto child = ipcbase::test::ChildProcess::Start(VEMO_SCRIPTED_SUBPROCESS, {}, {});
  ASSERT_TRUE(child);
  EXPECT_EQ(child->WaitForExit(kDeadlineMs) & 0xff, 0xff);
}

}  // namespace
