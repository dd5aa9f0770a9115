/*
 * Tracks a page's loading state, its address and its tile counters, and reports it settled once
 * all three conditions hold and nothing has changed for the quiet time.
 */
#include "host/settle_watch.h"

#include <algorithm>

namespace host {

void SettleWatch::OnLoading(bool loading, int64_t now_ms) {
  loading_ = loading;
  last_change_ms_ = now_ms;
}

void SettleWatch::OnAddress(const std::string& url) {
  if (!url.empty() && url != "about:blank") address_known_ = true;
}

void SettleWatch::OnCounters(const std::vector<uint16_t>& counters, int64_t now_ms) {
  // An identical reading is not a change, so repeated reads of unchanged counters do not restart
  // the quiet time.
  if (counters == counters_) return;
  counters_ = counters;
  last_change_ms_ = now_ms;
  painted_ = std::any_of(counters_.begin(), counters_.end(), [](uint16_t c) { return c != 0; });
}

bool SettleWatch::Settled(int64_t now_ms) const {
  return !loading_ && address_known_ && painted_ && now_ms - last_change_ms_ >= quiet_ms_;
}

}  // namespace host
