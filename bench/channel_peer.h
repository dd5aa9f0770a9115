// The two ends of a real host channel, for the benches that measure the
// channel layer or compare against it. This process plays the sub-process:
// an IPC::SyncChannel with its IO thread, its listener on the main thread's
// loop. A child process started from this same executable plays the host
// (host_lib's HostChannel): it answers ViewHostMsg_CreateIpcChannel with
// "render.1" and, on ViewHostMsg_DebugOutput(n, "stream"), writes n
// NavigateTo messages with a 64-byte payload.
//
//   int main(int argc, char** argv) {
//     if (IsChannelHostRole(argc, argv)) return RunChannelHost(argv[2], argv[3]);
//     ChannelPeer peer;                       // on the main thread
//     if (!peer.Start("bench_" + pid)) ...
//     double us;
//     TimeSyncRoundTrip(peer.channel(), &us);
//     peer.Stop();
//
// Threads: ChannelPeer belongs to the main thread, whose loop it creates
// (one per thread: a program with a loop of its own uses that one instead
// of a ChannelPeer). The peer owns the host child and waits for it in Stop.
#ifndef BENCH_CHANNEL_PEER_H_
#define BENCH_CHANNEL_PEER_H_

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "host/host_channel.h"
#include "host/ready_signal.h"
#include "ipc/base/message_loop.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/test/child_process.h"
#include "ipc/base/thread.h"
#include "ipc/base/waitable_event.h"
#include "ipc/ipc/ipc_sync_channel.h"
#include "protocol/view_messages.h"

namespace bench {

inline constexpr int64_t kPeerDeadlineMs = 30000;
inline constexpr const char kChannelHostRole[] = "--channel-host";
inline const std::string kRoundTripAnswer = "render.1";

// Nearest-rank percentile (fraction 0..1) of values; 0 when empty.
inline double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

inline bool IsChannelHostRole(int argc, char** argv) {
  return argc >= 4 && std::strcmp(argv[1], kChannelHostRole) == 0;
}

// The host child's whole life: its channel `id`, readiness told on `ready_id`.
inline int RunChannelHost(const std::string& id, const std::string& ready_id) {
  auto host = host::HostChannel::Create(id);
  if (!host || !host::SignalReady(ready_id) || !host->Accept(kPeerDeadlineMs)) return 1;
  host->SetSyncHandler(ViewHostMsg_CreateIpcChannel::ID,
                       [](const IPC::Message&, IPC::Message* reply) {
                         ViewHostMsg_CreateIpcChannel::WriteReplyParams(
                             reply, std::make_tuple(kRoundTripAnswer));
                         return true;
                       });
  // ViewMsg_NavigateTo with a 60-character address: a 64-byte payload.
  const ViewMsg_NavigateTo navigate(1, std::string(60, 'u'));
  std::unique_ptr<IPC::Message> message;
  while (host->Next(-1, &message) == host::HostChannel::ReadResult::kMessage) {
    ViewHostMsg_DebugOutput::Param p;
    if (message->type() != ViewHostMsg_DebugOutput::ID ||
        !ViewHostMsg_DebugOutput::Read(message.get(), &p)) {
      continue;
    }
    for (int i = 0; i < std::get<0>(p); ++i) {
      if (!host->Send(navigate)) return 1;
    }
  }
  return 0;
}

// Starts this executable as `role` with {id, ready_id} and waits until it
// says it is ready. Null when it did not.
inline std::unique_ptr<ipcbase::test::ChildProcess> StartBenchChild(const char* role,
                                                                    const std::string& id,
                                                                    const std::string& ready_id) {
  auto ready = host::ReadyWaiter::Create(ready_id);
  if (!ready) return nullptr;
  auto child = ipcbase::test::ChildProcess::Start(ipcbase::platform::ExecutablePath(),
                                                  {role, id, ready_id},
                                                  std::filesystem::current_path());
  if (!child || !ready->Wait(kPeerDeadlineMs)) return nullptr;
  return child;
}

// Counts the NavigateTo messages the host streams; quits the main loop once
// `target` have arrived or the channel failed.
class CountingListener : public IPC::Channel::Listener {
 public:
  void OnMessageReceived(const IPC::Message& message) override {
    if (message.type() != ViewMsg_NavigateTo::ID) return;
    if (++received >= target) ipcbase::MessageLoop::current()->Quit();
  }
  void OnChannelError() override {
    failed = true;
    ipcbase::MessageLoop::current()->Quit();
  }
  int64_t received = 0;
  int64_t target = 0;
  bool failed = false;
};

class ChannelPeer {
 public:
  bool Start(const std::string& id) {
    host_ = StartBenchChild(kChannelHostRole, id, id + ".host.ready");
    if (!host_ || !io_thread_.StartWithOptions(ipcbase::Thread::Options())) return false;
    channel_ = std::make_unique<IPC::SyncChannel>(id, IPC::Channel::MODE_CLIENT, &listener_,
                                                  io_thread_.message_loop(), true, &shutdown_);
    return true;
  }
  // Closing the channel ends the host child.
  void Stop() {
    channel_.reset();
    io_thread_.Stop();
    if (host_) host_->WaitForExit(kPeerDeadlineMs);
    host_.reset();
  }

  IPC::SyncChannel* channel() { return channel_.get(); }
  CountingListener& listener() { return listener_; }
  ipcbase::MessageLoopForIO& main_loop() { return main_loop_; }

 private:
  ipcbase::MessageLoopForIO main_loop_;  // first made, last gone
  CountingListener listener_;
  ipcbase::Thread io_thread_{"VemoIpc_0"};
  ipcbase::WaitableEvent shutdown_{true, false};
  std::unique_ptr<IPC::SyncChannel> channel_;
  std::unique_ptr<ipcbase::test::ChildProcess> host_;
};

// One synchronous request (ViewHostMsg_CreateIpcChannel: a small request, a
// small reply) and its round trip in microseconds; false when the send
// failed or the answer was wrong.
inline bool TimeSyncRoundTrip(IPC::SyncChannel* channel, double* us) {
  std::string name;
  const auto start = std::chrono::steady_clock::now();
  const bool sent = channel->Send(new ViewHostMsg_CreateIpcChannel(name));
  *us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  return sent && name == kRoundTripAnswer;
}

}  // namespace bench

#endif  // BENCH_CHANNEL_PEER_H_
