// Decides when a page has settled, so that vemo-host can take its picture:
// the page has finished loading (its address is known and its loading state
// is "stopped"), something has been painted, and neither a tile counter nor
// the loading state has changed for `quiet_ms`. Times are milliseconds of
// any monotonic clock the caller chooses (tests pass their own).
//
// One thread.
#ifndef HOST_SETTLE_WATCH_H_
#define HOST_SETTLE_WATCH_H_

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class SettleWatch {
 public:
  explicit SettleWatch(int64_t quiet_ms = 500) : quiet_ms_(quiet_ms) {}

  void OnLoading(bool loading, int64_t now_ms);
  // The window's address; the initial blank page does not count.
  void OnAddress(const std::string& url);
  // The counters as just read.
  void OnCounters(const std::vector<uint16_t>& counters, int64_t now_ms);

  // The quiet time starts again now (e.g. after input whose paint has not
  // come yet).
  void Restart(int64_t now_ms) { last_change_ms_ = now_ms; }

  bool Settled(int64_t now_ms) const;

 private:
  const int64_t quiet_ms_;
  bool loading_ = true;
  bool address_known_ = false;
  bool painted_ = false;
  int64_t last_change_ms_ = 0;
  std::vector<uint16_t> counters_;
};

}  // namespace host

#endif  // HOST_SETTLE_WATCH_H_
