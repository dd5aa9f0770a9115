// The channel table over real pipes, with the reference host's end as peer.
#include "app/ipc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/host_channel.h"
#include "ipc/base/platform/process.h"
#include "protocol/view_messages.h"

namespace vemo {
namespace {

constexpr int64_t kDeadlineMs = 30000;

std::string UniqueId(const char* what) {
  static int counter = 0;
  return "app_ipc_" + std::to_string(ipcbase::platform::CurrentProcessId()) + "_" +
         std::to_string(counter++) + "_" + what;
}

// Runs the table's pending work until `done` holds or the deadline passes,
// as the pump loop of the process would.
template <typename Predicate>
bool PumpUntil(Ipc& ipc, Predicate done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    ipc.RunPendingTasks();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Received {
  std::vector<uint32_t> types;
  MessageHandler node{this, [](void* self, const IPC::Message& m) {
                        static_cast<Received*>(self)->types.push_back(m.type());
                      }};
};

// A host that created its pipe, and accepts once the table has opened it.
struct Peer {
  explicit Peer(const char* what) : id(UniqueId(what)), host(host::HostChannel::Create(id)) {}
  bool Accept() { return host && host->Accept(kDeadlineMs); }
  // The next message that is not the hello.
  uint32_t NextType() {
    std::unique_ptr<IPC::Message> message;
    if (host->Next(kDeadlineMs, &message) != host::HostChannel::ReadResult::kMessage) return 0;
    return message->type();
  }
  std::string id;
  std::unique_ptr<host::HostChannel> host;
};

TEST(IpcTest, TheFirstSlotGetsThreadZeroAndCarriesSend) {
  Peer peer("first");
  Ipc ipc;
  ASSERT_TRUE(ipc.Init(1, peer.id.c_str()));
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ(ipc.channel_count(), 1u);
  EXPECT_EQ(ipc.thread_name_at(0), "VemoIpc_0");
  EXPECT_TRUE(ipc.Send(new ViewHostMsg_OnCreatedWindow(5)));
  EXPECT_EQ(peer.NextType(), ViewHostMsg_OnCreatedWindow::ID);
  ipc.CloseAll();
  EXPECT_EQ(ipc.channel_count(), 0u);
  EXPECT_EQ(ipc.main_loop(), nullptr);
}

TEST(IpcTest, ReceivedMessagesReachEveryHandlerOnTheMainThread) {
  Peer peer("receive");
  Ipc ipc;
  Received first, second;
  ASSERT_TRUE(ipc.Init(1, peer.id.c_str()));
  ipc.AddHandler(&first.node);
  ipc.AddHandler(&second.node);
  ASSERT_TRUE(peer.Accept());
  ASSERT_TRUE(peer.host->Send(ViewMsg_NavigateTo(1, "about:blank")));
  ASSERT_TRUE(PumpUntil(ipc, [&] { return !second.types.empty(); }));
  EXPECT_EQ(first.types, std::vector<uint32_t>{ViewMsg_NavigateTo::ID});
  EXPECT_EQ(second.types, std::vector<uint32_t>{ViewMsg_NavigateTo::ID});
  ipc.RemoveHandler(&first.node);
  ipc.RemoveHandler(&second.node);
}

TEST(IpcTest, ClosingTheFirstSlotMovesTheSecondToTheFront) {
  Peer a("a"), b("b");
  Ipc ipc;
  ASSERT_TRUE(ipc.Init(1, a.id.c_str()));
  ASSERT_TRUE(ipc.Open(1, b.id.c_str()));
  ASSERT_TRUE(a.Accept());
  ASSERT_TRUE(b.Accept());
  EXPECT_EQ(ipc.thread_name_at(1), "VemoIpc_1");
  EXPECT_FALSE(ipc.Close("no such channel"));
  EXPECT_EQ(ipc.channel_count(), 2u);
  // Lookups ignore letter case.
  std::string upper = a.id;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  ASSERT_TRUE(ipc.Close(upper.c_str()));
  EXPECT_EQ(ipc.channel_count(), 1u);
  EXPECT_EQ(ipc.name_at(0), b.id);
  EXPECT_EQ(ipc.thread_name_at(0), "VemoIpc_1");
  EXPECT_TRUE(ipc.Send(new ViewHostMsg_OnCreatedWindow(1)));
  EXPECT_EQ(b.NextType(), ViewHostMsg_OnCreatedWindow::ID);
  EXPECT_FALSE(ipc.SendTo(new ViewHostMsg_OnCreatedWindow(1), a.id.c_str()));
  // The next slot takes the next free position's number.
  Peer c("c");
  ASSERT_TRUE(ipc.Open(1, c.id.c_str()));
  EXPECT_EQ(ipc.thread_name_at(1), "VemoIpc_1");
}

TEST(IpcTest, AChannelErrorClosesItsSlot) {
  Peer peer("error");
  Ipc ipc;
  ASSERT_TRUE(ipc.Init(1, peer.id.c_str()));
  ASSERT_TRUE(peer.Accept());
  peer.host->CloseConnection();
  ASSERT_TRUE(PumpUntil(ipc, [&] { return ipc.channel_count() == 0; }));
  EXPECT_FALSE(ipc.Send(new ViewHostMsg_OnCreatedWindow(1)));
}

TEST(IpcTest, BadNamesAndA65thSlotAreRefused) {
  Ipc ipc;
  EXPECT_FALSE(ipc.Init(1, ""));
  EXPECT_FALSE(ipc.Open(1, nullptr));
  EXPECT_FALSE(ipc.Open(1, std::string(64, 'x').c_str()));
  // Slots whose pipe does not exist fail on their own; until the pump runs
  // their errors, they hold their positions.
  for (size_t i = 0; i < Ipc::kMaxChannels; ++i) {
    ASSERT_TRUE(ipc.Open(1, UniqueId("full").c_str())) << i;
  }
  EXPECT_FALSE(ipc.Open(1, UniqueId("one too many").c_str()));
  EXPECT_EQ(ipc.channel_count(), Ipc::kMaxChannels);
  EXPECT_EQ(ipc.thread_name_at(63), "VemoIpc_63");
  ipc.CloseAll();
}

TEST(IpcTest, RunPendingTasksWithoutAMainLoopDoesNothing) {
  Ipc ipc;
  ipc.RunPendingTasks();
  EXPECT_FALSE(ipc.Send(new ViewHostMsg_OnCreatedWindow(1)));
  EXPECT_FALSE(ipc.SendTo(new ViewHostMsg_OnCreatedWindow(1), "x"));
}

// The engine's IO thread sends while the main thread closes the slot: every
// send either goes out whole or fails, and a synchronous request that waits
// on the closing channel is released.
TEST(IpcTest, SendsFromAnotherThreadRacingACloseAreSafe) {
  for (int round = 0; round < 5; ++round) {
    Peer peer("race");
    Ipc ipc;
    ASSERT_TRUE(ipc.Init(1, peer.id.c_str()));
    ASSERT_TRUE(peer.Accept());
    std::atomic<bool> sync_result{true};
    std::thread sync_sender([&] {
      std::string name;
      // The host never answers: only the close can end this send.
      sync_result = ipc.Send(new ViewHostMsg_CreateIpcChannel(name));
    });
    // The request is on the wire, so its sender is waiting.
    ASSERT_EQ(peer.NextType(), ViewHostMsg_CreateIpcChannel::ID);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread async_sender([&] {
      while (!stop) {
        if (ipc.SendTo(new ViewHostMsg_OnCreatedWindow(1), peer.id.c_str())) ++sent;
      }
    });
    ASSERT_TRUE(ipc.Close(peer.id.c_str()));
    sync_sender.join();
    stop = true;
    async_sender.join();
    EXPECT_FALSE(sync_result);
    EXPECT_EQ(ipc.channel_count(), 0u);
    ipc.CloseAll();
  }
}

}  // namespace
}  // namespace vemo
