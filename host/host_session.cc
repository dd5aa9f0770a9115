#include "host/host_session.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "host/deadline.h"
#include "ipc/base/logging.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/test/child_process.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"

namespace host {
namespace {

// How often loops that wait on something else also look at a stop flag or
// at the sub-process.
constexpr int64_t kSliceMs = 50;
// The longest a sub-process takes to exit after its host has gone: the 2 s
// host check, 5 s grace and about 1 s of draining, with room to spare.
constexpr int64_t kShutdownMs = 15000;

// "vemo.<pid>.<sequence>.<random>": unique on the machine, short enough that
// a render channel's name (this + ".r<n>") stays far below 63 characters.
std::string UniqueId(const char* kind) {
  static std::atomic<unsigned> sequence{0};
  std::random_device device;
  char id[64];
  std::snprintf(id, sizeof(id), "vemo%s.%u.%u.%08x", kind,
                static_cast<unsigned>(ipcbase::platform::CurrentProcessId()),
                sequence.fetch_add(1), static_cast<unsigned>(device()));
  return id;
}

ViewHostMsg_OnJavascriptCallback_ReturnVal EchoArgument(
    const ViewHostMsg_OnJavascriptCallback_Params& call) {
  ViewHostMsg_OnJavascriptCallback_ReturnVal value;
  value.type = ViewHostMsg_OnJavascriptCallback_ReturnVal::TYPE_STRING;
  value.string_value = call.argument;
  return value;
}

}  // namespace

// One render process's channel: the pipe, created before its name is handed
// out, and the thread that accepts the render process and serves it.
class HostSession::RenderChannel {
 public:
  RenderChannel(HostSession* session, std::string name, std::unique_ptr<HostChannel> channel)
      : session_(session), name_(std::move(name)), channel_(std::move(channel)) {}
  ~RenderChannel() { Stop(); }

  const std::string& name() const { return name_; }
  void Begin() { thread_ = std::thread([this] { Serve(); }); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Serve() {
    if (!AcceptChild()) {
      session_->Push(Event(RenderEvent::Kind::kFailed));
      return;
    }
    for (;;) {
      std::unique_ptr<IPC::Message> message;
      const HostChannel::ReadResult result = channel_->Read(kSliceMs, &message);
      if (result == HostChannel::ReadResult::kTimeout) {
        if (stop_) return;
        continue;
      }
      if (result != HostChannel::ReadResult::kMessage) break;
      if (!Handle(std::move(message))) break;
    }
    channel_->CloseConnection();
    session_->Push(Event(RenderEvent::Kind::kClosed));
  }

  bool AcceptChild() {
    const Deadline deadline(session_->timeout_ms_);
    while (!stop_ && !deadline.Expired()) {
      if (channel_->Accept(deadline.Slice(kSliceMs))) {
        // Nothing of the pipe's name is left behind, whatever happens next.
        channel_->StopListening();
        return true;
      }
    }
    return false;
  }

  // False when the channel broke.
  bool Handle(std::unique_ptr<IPC::Message> message) {
    if (message->routing_id() == IPC::kRoutingIdNone &&
        message->type() == IPC::kHelloMessageType) {
      void* iter = nullptr;
      int pid = -1;
      RenderEvent event = Event(RenderEvent::Kind::kConnected);
      event.pid = message->ReadInt(&iter, &pid) ? pid : -1;
      session_->Push(std::move(event));
      return true;
    }
    RenderEvent event = Event(RenderEvent::Kind::kMessage);
    bool write_ok = true;
    if (message->is_sync()) write_ok = Answer(*message, &event.answer);
    event.message = std::move(message);
    session_->Push(std::move(event));
    return write_ok;
  }

  // Answers a synchronous request: a JavaScript call through the session's
  // handler, anything else (or a call that cannot be read) with an error
  // reply, so the render process never waits for nothing.
  bool Answer(const IPC::Message& request,
              std::optional<ViewHostMsg_OnJavascriptCallback_ReturnVal>* answer) {
    ViewHostMsg_OnJavascriptCallbackSync::SendParam call;
    if (request.type() != ViewHostMsg_OnJavascriptCallbackSync::ID ||
        !ViewHostMsg_OnJavascriptCallbackSync::Read(&request, &call)) {
      return channel_->SendErrorReply(request);
    }
    *answer = session_->AnswerJavascript(std::get<0>(call));
    if (!*answer) return channel_->SendErrorReply(request);
    std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::MakeReply(request);
    ViewHostMsg_OnJavascriptCallbackSync::WriteReplyParams(reply.get(), std::make_tuple(**answer));
    return channel_->Send(*reply);
  }

  RenderEvent Event(RenderEvent::Kind kind) const {
    RenderEvent event;
    event.kind = kind;
    event.channel_name = name_;
    return event;
  }

  HostSession* const session_;
  const std::string name_;
  std::unique_ptr<HostChannel> channel_;  // the serving thread's alone once it runs
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::unique_ptr<HostSession> HostSession::Start(const SessionOptions& options) {
  std::string id = UniqueId("");
  std::unique_ptr<HostChannel> channel = HostChannel::Create(id);
  if (!channel) return nullptr;
  std::unique_ptr<HostSession> session(new HostSession(options, std::move(id), std::move(channel)));
  if (!session->Launch(options) || !session->AcceptSubprocess(options.timeout_ms)) return nullptr;
  return session;
}

HostSession::HostSession(const SessionOptions& options, std::string channel_id,
                         std::unique_ptr<HostChannel> channel)
    : channel_id_(std::move(channel_id)),
      timeout_ms_(options.timeout_ms),
      channel_(std::move(channel)),
      javascript_handler_(EchoArgument) {
  channel_->SetSyncHandler(ViewHostMsg_CreateIpcChannel::ID,
                           [this](const IPC::Message&, IPC::Message* reply) {
                             return OnCreateIpcChannel(reply);
                           });
}

HostSession::~HostSession() {
  EndLifeline();
  if (process_) {
    if (WaitForExit(kShutdownMs) < 0) {
      LOG(ERROR) << "host: the sub-process did not exit after its host had gone; killing it";
    }
    process_.reset();  // kills it if it still runs
  }
  StopRenderChannels();
  channel_.reset();
}

bool HostSession::Launch(const SessionOptions& options) {
  const std::filesystem::path lifeline =
      options.lifeline.empty() ? DefaultLifelinePath() : options.lifeline;
  lifeline_ = ipcbase::test::ChildProcess::Start(
      lifeline, {std::to_string(ipcbase::platform::CurrentProcessId())}, {});
  if (!lifeline_) {
    LOG(ERROR) << "host: cannot start the lifeline " << lifeline.string();
    return false;
  }
  lifeline_pid_ = lifeline_->pid();
  std::vector<std::string> args = {"--vemo_ipc_channel_name=" + channel_id_,
                                   "--vemo_pid=" + std::to_string(lifeline_pid_),
                                   HomeDirArgument(options.home_dir)};
  args.insert(args.end(), options.extra_arguments.begin(), options.extra_arguments.end());
  process_ = ipcbase::test::ChildProcess::Start(options.subprocess, args, options.working_dir);
  if (!process_) {
    LOG(ERROR) << "host: cannot start the sub-process " << options.subprocess.string();
    return false;
  }
  process_pid_ = process_->pid();
  return true;
}

bool HostSession::AcceptSubprocess(int64_t timeout_ms) {
  const Deadline deadline(timeout_ms);
  // In slices, so that a sub-process that exits at once fails the start at
  // once instead of at the deadline.
  while (!channel_->Accept(deadline.Slice(kSliceMs))) {
    const int code = process_->WaitForExit(0);
    if (code >= 0 || deadline.Expired()) {
      LOG(ERROR) << "host: the sub-process did not connect"
                 << (code >= 0 ? " (it exited with " + std::to_string(code) + ")" : " in time");
      return false;
    }
  }
  channel_->StopListening();
  if (channel_->ReadHello(deadline.Remaining()) != HostChannel::ReadResult::kMessage) {
    LOG(ERROR) << "host: no hello from the sub-process";
    return false;
  }
  return true;
}

uint32_t HostSession::subprocess_pid() const {
  return static_cast<uint32_t>(channel_->peer_pid());
}

uint32_t HostSession::process_pid() const { return process_pid_; }

std::unique_ptr<Surface> HostSession::CreateSurface(int width, int height) {
  return Surface::Create(channel_id_ + ".surface" + std::to_string(surface_count_++), width,
                         height);
}

void HostSession::SetJavascriptHandler(JavascriptHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  javascript_handler_ = handler ? std::move(handler) : EchoArgument;
}

std::optional<ViewHostMsg_OnJavascriptCallback_ReturnVal> HostSession::AnswerJavascript(
    const ViewHostMsg_OnJavascriptCallback_Params& call) {
  JavascriptHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handler = javascript_handler_;
  }
  return handler(call);  // outside the lock: a handler may take its time
}

bool HostSession::OnCreateIpcChannel(IPC::Message* reply) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string name = channel_id_ + ".r" + std::to_string(render_channels_.size());
  // The pipe exists before the name goes out: the render process opens it
  // as soon as it starts.
  std::unique_ptr<HostChannel> pipe = HostChannel::Create(name);
  if (!pipe) return false;  // an error reply: the render process starts without a channel
  auto render = std::make_unique<RenderChannel>(this, name, std::move(pipe));
  ViewHostMsg_CreateIpcChannel::WriteReplyParams(reply, std::make_tuple(name));
  RenderEvent event;
  event.kind = RenderEvent::Kind::kRequested;
  event.channel_name = name;
  events_.push_back(std::move(event));
  event_added_.notify_all();
  render->Begin();
  render_channels_.push_back(std::move(render));
  return true;
}

void HostSession::Push(RenderEvent event) {
  std::lock_guard<std::mutex> lock(mutex_);
  events_.push_back(std::move(event));
  event_added_.notify_all();
}

bool HostSession::NextRenderEvent(int64_t timeout_ms, RenderEvent* event) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto ready = [this] { return !events_.empty(); };
  if (timeout_ms < 0) {
    event_added_.wait(lock, ready);
  } else if (!event_added_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
    return false;
  }
  *event = std::move(events_.front());
  events_.pop_front();
  return true;
}

std::vector<std::string> HostSession::render_channel_names() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> names;
  for (const auto& render : render_channels_) names.push_back(render->name());
  return names;
}

void HostSession::EndLifeline() { lifeline_.reset(); }

int HostSession::WaitForExit(int64_t timeout_ms) {
  if (!process_) return -1;
  const Deadline deadline(timeout_ms);
  for (;;) {
    const int code = process_->WaitForExit(0);
    if (code >= 0) return code;
    if (deadline.Expired()) return -1;
    if (!channel_->connected()) return process_->WaitForExit(deadline.Remaining());
    std::unique_ptr<IPC::Message> dropped;
    const HostChannel::ReadResult result = channel_->Next(deadline.Slice(kSliceMs), &dropped);
    if (result == HostChannel::ReadResult::kClosed || result == HostChannel::ReadResult::kError) {
      channel_->CloseConnection();
    } else if (result == HostChannel::ReadResult::kMessage && dropped->is_sync()) {
      channel_->SendErrorReply(*dropped);  // a request nobody handles: never left waiting
    }
  }
}

void HostSession::StopRenderChannels() {
  std::vector<std::unique_ptr<RenderChannel>> channels;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    channels.swap(render_channels_);
  }
  channels.clear();  // each stops and joins its thread (which may Push: no lock held here)
}

std::string HostSession::HomeDirArgument(const std::filesystem::path& home_dir) {
  // UTF-8, as the child-process helper expects its arguments.
  const std::u8string path = home_dir.u8string();
  std::string encoded;
  for (char8_t c : path) {
    if (c == u8' ') {
      encoded += "*%20*";
    } else {
      encoded += static_cast<char>(c);
    }
  }
  return "--vemo_home_dir=" + encoded;
}

std::filesystem::path HostSession::DefaultLifelinePath() {
  const std::filesystem::path self = ipcbase::platform::ExecutablePath();
  std::filesystem::path beside = self.parent_path() / "vemo-lifeline";
  beside += self.extension();
  std::error_code error;
  if (std::filesystem::exists(beside, error)) return beside;
  return VEMO_LIFELINE_BUILD_PATH;
}

}  // namespace host
