// Fuzzes a real channel with what a broken or hostile host could write: an
// arbitrary byte stream, written to the pipe in pieces of arbitrary sizes,
// reaches an IPC::SyncChannel whose listener runs on this thread. The bytes
// go through the channel's reassembly, its overflow buffer and size limit,
// and the sync routing (replies matched or dropped, requests that unblock
// queued for the listener thread, plain messages posted to it); the listener
// answers every request, so the channel writes back as well. After the
// stream the host closes the pipe, and the channel must report an error (once
// for the pipe, and once more for each answer the closed channel refused).
// Nothing may crash, leak, hang or touch memory it does not own.
//
// Input: the first byte seeds the sizes of the pieces (1 to 8192 bytes);
// the rest is the stream, after the host's hello.
//
//   build-fuzz/fuzz/channel_fuzzer -max_total_time=600 build-fuzz/corpus-channel fuzz/corpus/channel

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/host_channel.h"
#include "ipc/base/message_loop.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/task.h"
#include "ipc/base/thread.h"
#include "ipc/base/waitable_event.h"
#include "ipc/ipc/ipc_sync_channel.h"
#include "ipc/ipc/ipc_sync_message.h"

namespace {

constexpr int64_t kDeadlineMs = 30000;

// A finding that is no crash: the run stops here, with the input saved.
void Fail(const char* what) {
  fprintf(stderr, "channel_fuzzer: %s\n", what);
  abort();
}

// Answers every request with an error reply and counts the errors.
class AnsweringListener : public IPC::Channel::Listener {
 public:
  void OnMessageReceived(const IPC::Message& message) override {
    if (!message.is_sync()) return;
    std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::MakeReply(message);
    reply->set_reply_error();
    sender->Send(reply.release());
  }
  void OnChannelError() override {
    ++errors;
    ipcbase::MessageLoop::current()->Quit();  // RunUntil need not wait for its timer
  }

  IPC::MessageSender* sender = nullptr;
  int errors = 0;
};

// What lives for the whole run: this thread's loop and the channel's IO
// thread.
struct Process {
  Process() { io_thread.StartWithOptions(ipcbase::Thread::Options()); }
  ipcbase::MessageLoopForIO main_loop;
  ipcbase::Thread io_thread{"VemoIpc_fuzz"};
  int next_channel = 0;
};

// Runs this thread's loop until `done` or the deadline.
template <typename Condition>
bool RunUntil(Condition done) {
  ipcbase::MessageLoop* loop = ipcbase::MessageLoop::current();
  for (int64_t waited = 0; !done(); waited += 10) {
    if (waited >= kDeadlineMs) return false;
    loop->PostDelayedTask(ipcbase::NewFunctionTask([loop] { loop->Quit(); }), 10);
    loop->Run();
  }
  return true;
}

// Sizes of the host's writes: a small generator seeded by the input.
class PieceSizes {
 public:
  explicit PieceSizes(uint8_t seed) : state_(seed * 2654435761u + 1) {}
  size_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    // Mostly small pieces, now and then a large one.
    return (state_ & 7) == 0 ? 1 + state_ % 8192 : 1 + state_ % 64;
  }

 private:
  uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Process* process = new Process();
  const std::string id = "fuzz_" + std::to_string(ipcbase::platform::CurrentProcessId()) + "_" +
                         std::to_string(process->next_channel++);
  std::unique_ptr<host::HostChannel> host = host::HostChannel::Create(id);
  if (!host) Fail("the host end cannot be created");

  AnsweringListener listener;
  ipcbase::WaitableEvent shutdown(true, false);
  {
    IPC::SyncChannel channel(id, IPC::Channel::MODE_CLIENT, &listener,
                             process->io_thread.message_loop(), true, &shutdown);
    listener.sender = &channel;
    if (!host->Accept(kDeadlineMs)) Fail("the channel never connected");

    PieceSizes sizes(data[0]);
    const char* stream = reinterpret_cast<const char*>(data + 1);
    for (size_t at = 0, left = size - 1; left > 0;) {
      const size_t piece = std::min(left, sizes.Next());
      // Fails once the channel has given up on the stream (too big).
      if (!host->SendBytes(stream + at, piece)) break;
      at += piece;
      left -= piece;
    }
    host->CloseConnection();
    if (!RunUntil([&] { return listener.errors > 0; })) Fail("no error after the pipe closed");
    shutdown.Signal();
  }
  // The channel's last tasks, and what the listener thread was still sent.
  ipcbase::MessageLoop::current()->RunAllPending();
  return 0;
}
