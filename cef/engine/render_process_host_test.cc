// The browser side of a render child's link, with a real child process that
// echoes every frame it reads back to the browser (a shell's cat from fd 3
// to fd 4): what it sends back is what the link carried, in order.
#include "cef/engine/render_process_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <functional>
#include <thread>
#include <vector>

namespace cef_engine {
namespace {

constexpr auto kDeadline = std::chrono::seconds(30);

// Collects what the IO thread hands over.
class Received {
 public:
  RenderProcessHost::MessageCallback Callback() {
    return [this](uint32_t type, std::string payload) {
      std::lock_guard<std::mutex> hold(lock_);
      messages_.emplace_back(type, std::move(payload));
      changed_.notify_all();
    };
  }
  RenderProcessHost::LostCallback LostCallback() {
    return [this] {
      std::lock_guard<std::mutex> hold(lock_);
      lost_ = true;
      changed_.notify_all();
    };
  }
  bool WaitForCount(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kDeadline, [&] { return messages_.size() >= count; });
  }
  bool WaitForLoss() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kDeadline, [&] { return lost_; });
  }
  std::vector<std::pair<uint32_t, std::string>> messages() {
    std::lock_guard<std::mutex> hold(lock_);
    return messages_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::pair<uint32_t, std::string>> messages_;
  bool lost_ = false;
};

// Fills the extra information, after letting the test send first.
class SlowHandler : public CefBrowserProcessHandler {
 public:
  explicit SlowHandler(std::function<void()> first) : first_(std::move(first)) {}
  void OnRenderProcessThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    first_();
    extra_info->SetString(0, "extra");
  }

 private:
  std::function<void()> first_;
  IMPLEMENT_REFCOUNTING(SlowHandler);
};

const std::vector<std::string> kEcho = {"/bin/sh", "-c", "exec cat <&3 >&4"};

// Messages sent from several threads before the extra information exists
// still follow it on the link, each thread's in its order.
TEST(RenderProcessHostTest, TheExtraInformationGoesFirstWhateverTheOrderOfSends) {
  Received received;
  std::shared_ptr<RenderProcessHost> host;
  std::mutex host_lock;
  std::condition_variable host_set;
  constexpr int kThreads = 4, kEach = 50;
  CefRefPtr<SlowHandler> handler = new SlowHandler([&] {
    // The IO thread is here before anything went out: send now, racing.
    std::unique_lock<std::mutex> hold(host_lock);
    host_set.wait(hold, [&] { return host != nullptr; });
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&host, t] {
        for (int i = 0; i < kEach; ++i) {
          ASSERT_TRUE(host->Send(100 + t, std::to_string(i)));
        }
      });
    }
    for (auto& sender : senders) sender.join();
  });
  {
    std::lock_guard<std::mutex> hold(host_lock);
    host = RenderProcessHost::Start(kEcho, handler, received.Callback(), received.LostCallback());
    ASSERT_TRUE(host);
  }
  host_set.notify_all();
  ASSERT_TRUE(received.WaitForCount(1 + kThreads * kEach));
  auto messages = received.messages();
  ASSERT_EQ(messages[0].first, static_cast<uint32_t>(RenderMessage::kThreadCreated));
  CefRefPtr<cef_internal::ListValueImpl> extra = DecodeList(messages[0].second);
  ASSERT_TRUE(extra);
  EXPECT_EQ(extra->GetString(0).ToString(), "extra");
  std::vector<int> next(kThreads, 0);
  for (size_t i = 1; i < messages.size(); ++i) {
    int t = static_cast<int>(messages[i].first) - 100;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(messages[i].second, std::to_string(next[t]++));
  }
  host.reset();
}

// A child that reads nothing: sends queue up without blocking the sender,
// and Close returns at once; the host's end kills the child.
TEST(RenderProcessHostTest, AChildThatDoesNotReadBlocksNeitherSendNorClose) {
  Received received;
  std::shared_ptr<RenderProcessHost> host = RenderProcessHost::Start(
      {"/bin/sh", "-c", "exec sleep 60"}, nullptr, received.Callback(), received.LostCallback());
  ASSERT_TRUE(host);
  // Far more than a pipe holds.
  const std::string big(256 * 1024, 'x');
  for (int i = 0; i < 16; ++i) EXPECT_TRUE(host->Send(200, big));
  host->Close();
  EXPECT_FALSE(host->Send(200, "after close"));
  host.reset();  // kills the child after its grace; the writer ends with it
}

TEST(RenderProcessHostTest, AChildThatExitsIsReportedLost) {
  Received received;
  std::shared_ptr<RenderProcessHost> host = RenderProcessHost::Start(
      {"/bin/sh", "-c", "exit 0"}, nullptr, received.Callback(), received.LostCallback());
  ASSERT_TRUE(host);
  ASSERT_TRUE(received.WaitForLoss());
  host->Send(300, "to nobody");  // queued or refused, never blocking
  host.reset();
}

}  // namespace
}  // namespace cef_engine
