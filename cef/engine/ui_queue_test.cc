#include "cef/engine/ui_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace cef_engine {
namespace {

// Waits (bounded) until done() holds; no sleeps to let things settle.
template <typename Pred>
bool WaitUntil(Pred done) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// A UI thread that has fallen behind holds the reader back at the bound,
// instead of the queue growing; running the queue makes room, in order.
TEST(UiQueueTest, ThePosterWaitsAtTheBoundUntilTheUiThreadRuns) {
  UiQueue queue(3);
  std::vector<int> ran;
  std::atomic<int> posted{0};
  std::thread reader([&] {
    for (int i = 0; i < 5; ++i) {
      queue.PostWhenRoom([&ran, i] { ran.push_back(i); });
      ++posted;
    }
  });
  ASSERT_TRUE(WaitUntil([&] { return queue.waiting_posters() == 1; }));
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(posted, 3);
  queue.RunPending();
  ASSERT_TRUE(WaitUntil([&] { return posted == 5; }));
  reader.join();
  queue.RunPending();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(UiQueueTest, UnblockEndsTheWaitAndPlainPostNeverWaits) {
  UiQueue queue(1);
  queue.Post([] {});
  queue.Post([] {});  // past the bound: other threads are never held
  EXPECT_EQ(queue.size(), 2u);
  std::thread reader([&] { queue.PostWhenRoom([] {}); });
  ASSERT_TRUE(WaitUntil([&] { return queue.waiting_posters() == 1; }));
  queue.Unblock();
  reader.join();
  EXPECT_EQ(queue.size(), 3u);
  queue.PostWhenRoom([] {});  // no waiting once unblocked
  queue.Clear();
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
}  // namespace cef_engine
