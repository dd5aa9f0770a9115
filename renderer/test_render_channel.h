// For the render side's tests: a render process's channel over a real pipe.
// The channel table (vemo::Ipc) opens one slot as the render child does; the
// host's end (host::HostChannel) is served by a thread of its own, which
// answers synchronous JavaScript calls as the test says and records every
// call it receives.
#ifndef RENDERER_TEST_RENDER_CHANNEL_H_
#define RENDERER_TEST_RENDER_CHANNEL_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ipc.h"
#include "host/host_channel.h"
#include "ipc/base/platform/process.h"
#include "protocol/view_messages.h"
#include "renderer/host_link.h"

namespace client_renderer {

// A call as the host received it.
struct ReceivedCall {
  bool sync = false;
  int32_t routing_id = 0;
  ViewHostMsg_OnJavascriptCallback_Params params;
};

class TestRenderChannel : public HostLink {
 public:
  using ReturnVal = ViewHostMsg_OnJavascriptCallback_ReturnVal;
  // The host's answer to a synchronous call; nullopt: an error reply.
  using Answer = std::function<std::optional<ReturnVal>(const ViewHostMsg_OnJavascriptCallback_Params&)>;
  static constexpr int64_t kDeadlineMs = 30000;

  explicit TestRenderChannel(const std::string& what) {
    static std::atomic<int> counter{0};
    id_ = "render_" + std::to_string(ipcbase::platform::CurrentProcessId()) + "_" +
          std::to_string(counter++) + "_" + what;
    host_ = host::HostChannel::Create(id_);
    if (!host_ || !ipc_.Init(1, id_.c_str()) || !host_->Accept(kDeadlineMs)) return;
    host_->SetSyncHandler(ViewHostMsg_OnJavascriptCallbackSync::ID,
                          [this](const IPC::Message& request, IPC::Message* reply) {
                            return AnswerCall(request, reply);
                          });
    ready_ = true;
    server_ = std::thread([this] { Serve(); });
  }

  ~TestRenderChannel() {
    stop_ = true;
    if (server_.joinable()) server_.join();
    ipc_.CloseAll();
  }

  bool ready() const { return ready_; }
  // The host goes away while the next synchronous call waits for it.
  void HangUpOnNextCall() { hang_up_ = true; }
  void set_answer(Answer answer) {
    std::lock_guard<std::mutex> hold(lock_);
    answer_ = std::move(answer);
  }

  // HostLink.
  bool SendToHost(IPC::Message* message) override { return ipc_.Send(message); }
  std::string RenderChannelName() const override { return id_; }

  // Waits until the host has received `count` calls; returns them all.
  std::vector<ReceivedCall> WaitForCalls(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::milliseconds(kDeadlineMs),
                      [&] { return calls_.size() >= count; });
    return calls_;
  }
  std::vector<ReceivedCall> calls() {
    std::lock_guard<std::mutex> hold(lock_);
    return calls_;
  }

 private:
  void Record(ReceivedCall call) {
    std::lock_guard<std::mutex> hold(lock_);
    calls_.push_back(std::move(call));
    changed_.notify_all();
  }

  bool AnswerCall(const IPC::Message& request, IPC::Message* reply) {
    ViewHostMsg_OnJavascriptCallbackSync::SendParam param;
    if (!ViewHostMsg_OnJavascriptCallbackSync::Read(&request, &param)) return false;
    ReceivedCall call{true, request.routing_id(), std::get<0>(param)};
    Answer answer;
    {
      std::lock_guard<std::mutex> hold(lock_);
      answer = answer_;
    }
    std::optional<ReturnVal> value = answer ? answer(call.params) : std::nullopt;
    Record(std::move(call));
    if (hang_up_) {
      host_->CloseConnection();
      return false;
    }
    if (!value) return false;
    ViewHostMsg_OnJavascriptCallbackSync::WriteReplyParams(reply, std::make_tuple(*value));
    return true;
  }

  // Answers requests and records the asynchronous calls until stopped.
  void Serve() {
    while (!stop_) {
      std::unique_ptr<IPC::Message> message;
      auto result = host_->Next(50, &message);
      if (result == host::HostChannel::ReadResult::kClosed ||
          result == host::HostChannel::ReadResult::kError) {
        return;
      }
      if (result != host::HostChannel::ReadResult::kMessage) continue;
      if (message->type() != ViewHostMsg_OnJavascriptCallbackAsync::ID) continue;
      ViewHostMsg_OnJavascriptCallbackAsync::Param param;
      if (ViewHostMsg_OnJavascriptCallbackAsync::Read(message.get(), &param)) {
        Record(ReceivedCall{false, message->routing_id(), std::get<0>(param)});
      }
    }
  }

  std::string id_;
  std::unique_ptr<host::HostChannel> host_;
  vemo::Ipc ipc_;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hang_up_{false};
  std::thread server_;
  std::mutex lock_;
  std::condition_variable changed_;
  Answer answer_;
  std::vector<ReceivedCall> calls_;
};

}  // namespace client_renderer

#endif  // RENDERER_TEST_RENDER_CHANNEL_H_
