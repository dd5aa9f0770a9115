#include "ipc/base/platform/clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "ipc/base/platform/platform_test_util.h"

namespace ipcbase::platform {
namespace {

// Computes on the calling thread until its CPU clock has advanced by at
// least `amount_ns`, or the wall-clock deadline passes. Returns the advance.
uint64_t BurnCpu(uint64_t amount_ns) {
  const uint64_t start = ThreadCpuTimeNs();
  const uint32_t deadline = TickCountMs() + static_cast<uint32_t>(test::kDeadlineMs);
  volatile uint64_t sink = 0;
  while (ThreadCpuTimeNs() - start < amount_ns &&
         static_cast<int32_t>(deadline - TickCountMs()) > 0) {
    for (int i = 0; i < 100000; ++i) sink = sink + static_cast<uint64_t>(i) * 2654435761u;
  }
  return ThreadCpuTimeNs() - start;
}

TEST(ThreadCpuTimeTest, WorkOnTheThreadAdvancesItsClock) {
  // 50 ms is three of Windows' scheduler ticks, at which its clock moves.
  EXPECT_GE(BurnCpu(50'000'000), 50'000'000u);
}

TEST(ThreadCpuTimeTest, EachThreadHasItsOwnClock) {
  // A thread that waits while another computes has used next to nothing.
  std::atomic<bool> done{false};
  std::atomic<uint64_t> waiter_used{~uint64_t{0}};
  std::thread waiter([&] {
    const uint64_t start = ThreadCpuTimeNs();
    done.wait(false);
    waiter_used = ThreadCpuTimeNs() - start;
  });
  const uint64_t burnt = BurnCpu(100'000'000);
  done = true;
  done.notify_one();
  waiter.join();
  EXPECT_GE(burnt, 100'000'000u);
  EXPECT_LT(waiter_used.load(), burnt / 4);
}

}  // namespace
}  // namespace ipcbase::platform
