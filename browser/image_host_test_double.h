// A WindowOwner for tests of the resource classes: it plays the host's
// answer to ViewHostMsg_GetAchievementImage and records every message.
//
// Any thread: the image fetch comes from the engine's IO thread while the
// window sends from the main thread. A test can hold the answer back
// (HoldAnswers / ReleaseAnswers) to see what goes on while a fetch waits.
#ifndef BROWSER_IMAGE_HOST_TEST_DOUBLE_H_
#define BROWSER_IMAGE_HOST_TEST_DOUBLE_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "browser/window_owner.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"

namespace vemo::test {

class ImageHost final : public WindowOwner {
 public:
  virtual ~ImageHost() = default;

  // What the host answers: the image, or (answer_ok false) a failed send.
  void SetImage(std::vector<char> image, bool answer_ok = true) {
    std::lock_guard<std::mutex> hold(mutex_);
    image_ = std::move(image);
    answer_ok_ = answer_ok;
  }

  // Image requests wait until ReleaseAnswers.
  void HoldAnswers() {
    std::lock_guard<std::mutex> hold(mutex_);
    holding_ = true;
  }
  void ReleaseAnswers() {
    std::lock_guard<std::mutex> hold(mutex_);
    holding_ = false;
    changed_.notify_all();
  }
  // Waits until `count` image requests have arrived; false after 10 s.
  bool WaitForRequests(int count) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(10),
                             [&] { return static_cast<int>(requested_ids_.size()) >= count; });
  }

  bool SendToHost(IPC::Message* message) override {
    std::unique_ptr<IPC::Message> owned(message);
    std::unique_lock<std::mutex> hold(mutex_);
    types_.push_back(owned->type());
    if (owned->type() != ViewHostMsg_GetAchievementImage::ID) return true;
    ViewHostMsg_GetAchievementImage::SendParam param;
    if (!ViewHostMsg_GetAchievementImage::Read(owned.get(), &param)) return false;
    requested_ids_.push_back(std::get<0>(param));
    routing_ids_.push_back(owned->routing_id());
    request_threads_.push_back(std::this_thread::get_id());
    changed_.notify_all();
    changed_.wait(hold, [&] { return !holding_; });
    if (!answer_ok_) return false;
    std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::MakeReply(*owned);
    ViewHostMsg_GetAchievementImage::WriteReplyParams(reply.get(), std::make_tuple(image_));
    return static_cast<IPC::SyncMessage*>(owned.get())->TakeReplyDeserializer()->ReadOutputs(
        *reply);
  }
  void OnWindowDestroyed() override {}

  std::vector<uint32_t> requested_ids() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return requested_ids_;
  }
  std::vector<int32_t> routing_ids() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return routing_ids_;
  }
  std::vector<std::thread::id> request_threads() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return request_threads_;
  }
  std::vector<uint32_t> types() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return types_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<char> image_;
  bool answer_ok_ = true;
  bool holding_ = false;
  std::vector<uint32_t> requested_ids_;
  std::vector<int32_t> routing_ids_;
  std::vector<std::thread::id> request_threads_;
  std::vector<uint32_t> types_;
};

}  // namespace vemo::test

#endif  // BROWSER_IMAGE_HOST_TEST_DOUBLE_H_
