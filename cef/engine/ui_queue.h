// Work for the UI thread, posted from any thread and run inside
// CefDoMessageLoopWork in the order posted.
//
// Bounded for the DevTools reader: PostWhenRoom waits while the queue holds
// its bound of tasks (the UI thread has fallen behind or stalled), so the
// reader stops reading and the engine, its pipe full, stops producing;
// memory does not grow. Nothing is dropped. Plain Post never waits (the
// other posters post little and must not stall: the IO thread, render
// child links). Unblock ends every wait for good (shutdown).
#ifndef CEF_ENGINE_UI_QUEUE_H_
#define CEF_ENGINE_UI_QUEUE_H_

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "cef/engine/detachable.h"

namespace cef_engine {

class UiQueue {
 public:
  static constexpr size_t kDefaultBound = 20000;

  explicit UiQueue(size_t bound = kDefaultBound) : bound_(bound) {}

  void Post(std::function<void()> task) {
    std::lock_guard<std::mutex> hold(lock_);
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }

  // Post, after waiting while the queue is full (until the UI thread has
  // run what is queued, or Unblock).
  void PostWhenRoom(std::function<void()> task) {
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    room_.wait(hold, [this] { return unblocked_ || tasks_.size() < bound_; });
    --waiting_;
    tasks_.push_back(std::move(task));
    wake_.notify_all();
  }

  // Runs what was posted before the call (work posted while running waits
  // for the next call); returns how many tasks ran.
  size_t RunPending() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> hold(lock_);
      tasks.swap(tasks_);
      room_.notify_all();
    }
    for (auto& task : tasks) task();
    return tasks.size();
  }

  // Waits until something is posted or the deadline passes.
  void WaitForWork(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> hold(lock_);
    wake_.wait_until(hold, deadline, [this] { return !tasks_.empty(); });
  }

  // Ends every wait of PostWhenRoom, now and later.
  void Unblock() {
    std::lock_guard<std::mutex> hold(lock_);
    unblocked_ = true;
    room_.notify_all();
  }

  // Drops what is queued without running it.
  void Clear() {
    std::deque<std::function<void()>> tasks;
    std::lock_guard<std::mutex> hold(lock_);
    tasks.swap(tasks_);
    room_.notify_all();
  }

  // For tests.
  size_t size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return tasks_.size();
  }
  size_t waiting_posters() const {
    std::lock_guard<std::mutex> hold(lock_);
    return waiting_;
  }

 private:
  const size_t bound_;
  mutable std::mutex lock_;
  std::condition_variable wake_;  // something was posted
  std::condition_variable room_;  // the queue has room, or unblocked
  std::deque<std::function<void()>> tasks_;
  size_t waiting_ = 0;
  bool unblocked_ = false;
};

// Posts to a UiQueue that may go away first (threads that can outlive the
// engine hold one). After Detach, Post fails and the task is destroyed on
// the caller's thread. Any thread.
class UiPoster {
 public:
  explicit UiPoster(UiQueue* queue) : queue_(queue) {}
  bool Post(std::function<void()> task) {
    return queue_.With([&](UiQueue& queue) { queue.Post(std::move(task)); });
  }
  void Detach() { queue_.Detach(); }

 private:
  Detachable<UiQueue> queue_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_UI_QUEUE_H_
