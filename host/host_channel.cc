/*
 * Host side of a named-pipe channel: Create makes the pipe server, Accept waits for one client and
 * sends a hello carrying a process id, and Send and Read exchange IPC::Message frames over the
 * accepted stream handle. Read keeps unparsed bytes in received_ and moves received_start_ past
 * each whole message, compacting the buffer before it reads more. Next builds on Read: it absorbs
 * hellos, which sets peer_pid_, and answers synchronous requests through handlers_.
 * ServeUntilClosed loops over Next. Each call builds its own Deadline, so one timeout covers all
 * the inner reads.
 */
#include "host/host_channel.h"

#include <cstring>
#include <utility>

#include "host/deadline.h"
#include "ipc/base/logging.h"
#include "ipc/base/platform/error.h"
#include "ipc/base/platform/process.h"
#include "ipc/ipc/ipc_channel.h"
#include "ipc/ipc/ipc_sync_message.h"

namespace host {
namespace {

using ipcbase::platform::kInvalidIoHandle;

// Amount received_ grows by before each ReadSome; a read may return less, and a longer message is
// assembled over several turns of Read's loop.
constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

// The constructor is private, so this is the only way to get an instance; it returns null after
// logging the platform error.
std::unique_ptr<HostChannel> HostChannel::Create(const std::string& channel_id) {
  auto server = ipcbase::platform::PipeServer::Create(IPC::Channel::PipeName(channel_id));
  if (!server) {
    LOG(ERROR) << "host: cannot create the pipe of channel \"" << channel_id
               << "\": " << ipcbase::platform::GetLastError();
    return nullptr;
  }
  return std::unique_ptr<HostChannel>(new HostChannel(std::move(server)));
}

HostChannel::HostChannel(std::unique_ptr<ipcbase::platform::PipeServer> server)
    : server_(std::move(server)) {}

HostChannel::~HostChannel() { CloseConnection(); }

bool HostChannel::Accept(int64_t timeout_ms, int32_t hello_pid) {
  // One connection per object: a second Accept while connected, or any Accept after StopListening
  // reset server_, returns false without waiting.
  if (connected() || !server_) return false;
  stream_ = server_->Accept(timeout_ms);
  // On timeout or failure the returned handle is kInvalidIoHandle, so connected() turns false
  // here.
  if (!connected()) return false;
  IPC::Message hello(IPC::kRoutingIdNone, IPC::kHelloMessageType, IPC::Message::PRIORITY_NORMAL);
  // A negative hello_pid is replaced by this process's id, e.g. -1 sends our own pid, while 0 is
  // sent as 0.
  hello.WriteInt(hello_pid >= 0 ? hello_pid
                                : static_cast<int32_t>(ipcbase::platform::CurrentProcessId()));
  return Send(hello);
}

// Besides releasing the pipe server, this makes every later Accept return false.
void HostChannel::StopListening() { server_.reset(); }

bool HostChannel::Send(const IPC::Message& message) {
  return SendBytes(message.data(), message.size());
}

bool HostChannel::SendBytes(const void* data, size_t size) {
  // No write is attempted when there is no connection.
  return connected() && ipcbase::platform::WriteAll(stream_, data, size);
}

HostChannel::ReadResult HostChannel::Read(int64_t timeout_ms,
                                          std::unique_ptr<IPC::Message>* message) {
  // One deadline for the whole call, so repeated ReadSome calls share the timeout instead of each
  // getting it in full.
  const Deadline deadline(timeout_ms);
  for (;;) {
    const char* begin = received_.data() + received_start_;
    const char* end = received_.data() + received_.size();
    // A non-null result is taken as the end of the first whole message in the buffered bytes.
    if (const char* next = IPC::Message::FindNext(begin, end)) {
      // A writable copy of the viewed bytes.
      *message = std::make_unique<IPC::Message>(
          IPC::Message(begin, static_cast<int>(next - begin)));
      // Leftover bytes stay buffered, so several messages from one chunk are returned one per call
      // with no further I/O.
      received_start_ += static_cast<size_t>(next - begin);
      if (received_start_ == received_.size()) {
        received_.clear();
        received_start_ = 0;
      }
      return ReadResult::kMessage;
    }
    // Checked only after the buffer, so messages already received are still delivered after
    // CloseConnection before kClosed.
    if (!connected()) return ReadResult::kClosed;
    // Drop what was consumed before the buffer grows.
    if (received_start_ > 0) {
      received_.erase(0, received_start_);
      received_start_ = 0;
    }
    const size_t old_size = received_.size();
    received_.resize(old_size + kReadChunk);
    // Remaining passes -1 for no limit and 0 once the deadline has passed.
    const int64_t n = ipcbase::platform::ReadSome(stream_, received_.data() + old_size,
                                                  kReadChunk, deadline.Remaining());
    // Shrinks back to the bytes actually read; on failure the unused tail is dropped and a partial
    // message stays for a later call.
    received_.resize(old_size + (n > 0 ? static_cast<size_t>(n) : 0));
    // Zero bytes means the peer ended the stream.
    if (n == 0) return ReadResult::kClosed;
    if (n < 0) {
      const uint32_t error = ipcbase::platform::GetLastError();
      if (error == ipcbase::platform::kErrorTimeout) return ReadResult::kTimeout;
      if (error == ipcbase::platform::kErrorBrokenPipe) return ReadResult::kClosed;
      LOG(ERROR) << "host: pipe error: " << error;
      return ReadResult::kError;
    }
  }
}

// Only routing none plus the hello type qualify; a hello whose pid cannot be read still counts and
// sets peer_pid_ to -1.
bool HostChannel::TakeHello(const IPC::Message& message) {
  if (message.routing_id() != IPC::kRoutingIdNone || message.type() != IPC::kHelloMessageType) {
    return false;
  }
  void* iter = nullptr;
  int pid;
  peer_pid_ = message.ReadInt(&iter, &pid) ? pid : -1;
  return true;
}

HostChannel::ReadResult HostChannel::ReadHello(int64_t timeout_ms) {
  std::unique_ptr<IPC::Message> message;
  const ReadResult result = Read(timeout_ms, &message);
  if (result != ReadResult::kMessage) return result;
  if (TakeHello(*message)) return ReadResult::kMessage;
  LOG(ERROR) << "host: the peer's first message is not its hello (type " << message->type()
             << ")";
  return ReadResult::kError;
}

void HostChannel::SetSyncHandler(uint32_t type, SyncHandler handler) {
  if (handler) {
    // Null handlers are erased rather than stored, so a found entry is always callable.
    handlers_[type] = std::move(handler);
  } else {
    handlers_.erase(type);
  }
}

bool HostChannel::AnswerRequest(const IPC::Message& request, bool* write_ok) {
  auto it = handlers_.find(request.type());
  if (it == handlers_.end()) return false;
  // The reply is made before the handler runs; if the handler returns false, whatever it wrote is
  // discarded and a fresh error reply is sent.
  std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::MakeReply(request);
  if (it->second(request, reply.get())) {
    *write_ok = Send(*reply);
  } else {
    *write_ok = SendErrorReply(request);
  }
  return true;
}

bool HostChannel::SendErrorReply(const IPC::Message& request) {
  std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::MakeReply(request);
  reply->set_reply_error();
  return Send(*reply);
}

HostChannel::ReadResult HostChannel::Next(int64_t timeout_ms,
                                          std::unique_ptr<IPC::Message>* message) {
  const Deadline deadline(timeout_ms);
  for (;;) {
    // Remaining shrinks across iterations, so skipped hellos and answered requests do not extend
    // the timeout.
    ReadResult result = Read(deadline.Remaining(), message);
    if (result != ReadResult::kMessage) return result;
    const IPC::Message& received = **message;
    // A hello may arrive at any point; it is recorded and never returned.
    if (TakeHello(received)) continue;
    // Only sync messages with a registered handler are consumed; one without a handler is returned
    // so the caller can answer it, e.g. with SendErrorReply.
    if (received.is_sync()) {
      bool write_ok = true;
      if (AnswerRequest(received, &write_ok)) {
        // A failed reply write is reported as kClosed when the connection is gone, otherwise as
        // kError.
        if (!write_ok) return connected() ? ReadResult::kError : ReadResult::kClosed;
        continue;
      }
    }
    return ReadResult::kMessage;
  }
}

HostChannel::ReadResult HostChannel::ServeUntilClosed(int64_t timeout_ms) {
  const Deadline deadline(timeout_ms);
  std::unique_ptr<IPC::Message> message;
  for (;;) {
    // Every returned message overwrites the previous one and is dropped; with -1 this ends only on
    // close or error.
    ReadResult result = Next(deadline.Remaining(), &message);
    if (result != ReadResult::kMessage) return result;
  }
}

void HostChannel::CloseConnection() {
  // A second call is a no-op; server_ is left alone.
  if (!connected()) return;
  ipcbase::platform::CloseIoHandle(stream_);
  stream_ = kInvalidIoHandle;
}

}  // namespace host
