// What is left of a timeout in milliseconds that started when the object was
// made (-1: no limit). Any thread; the object itself is not shared.
#ifndef HOST_DEADLINE_H_
#define HOST_DEADLINE_H_

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace host {

class Deadline {
 public:
  explicit Deadline(int64_t timeout_ms)
      : timeout_ms_(timeout_ms), start_(std::chrono::steady_clock::now()) {}

  // Milliseconds left, 0 once expired; -1 stays -1.
  int64_t Remaining() const {
    if (timeout_ms_ < 0) return -1;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start_)
                             .count();
    return elapsed >= timeout_ms_ ? 0 : timeout_ms_ - elapsed;
  }
  bool Expired() const { return Remaining() == 0; }
  // The next wait of a loop that also checks something else every `slice_ms`.
  int64_t Slice(int64_t slice_ms) const {
    const int64_t left = Remaining();
    return left < 0 ? slice_ms : std::min(left, slice_ms);
  }

 private:
  const int64_t timeout_ms_;
  const std::chrono::steady_clock::time_point start_;
};

}  // namespace host

#endif  // HOST_DEADLINE_H_
