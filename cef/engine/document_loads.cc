/*
 * Implements the lookups of DocumentLoads. Failed removes the request from requests_, and StatusOf
 * defaults to 0. Clear empties both maps but keeps the reported ids. FirstReport keeps a first-in,
 * first-out list of at most kRememberedFailures ids.
 */
#include "cef/engine/document_loads.h"

#include <algorithm>

namespace cef_engine {

std::optional<DocumentLoads::Request> DocumentLoads::Failed(const std::string& request_id) {
  auto it = requests_.find(request_id);
  if (it == requests_.end()) return std::nullopt;
  Request request = std::move(it->second);
  requests_.erase(it);
  return request;
}

int DocumentLoads::StatusOf(const std::string& frame_id) const {
  auto it = statuses_.find(frame_id);
  return it == statuses_.end() ? 0 : it->second;
}

void DocumentLoads::Clear() {
  requests_.clear();
  statuses_.clear();
}

bool DocumentLoads::FirstReport(const std::string& request_id) {
  if (request_id.empty()) return true;
  if (std::find(reported_.begin(), reported_.end(), request_id) != reported_.end()) return false;
  reported_.push_back(request_id);
  if (reported_.size() > kRememberedFailures) reported_.pop_front();
  return true;
}

}  // namespace cef_engine
