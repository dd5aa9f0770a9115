/*
 * Keeps one browser's frames in two maps under one mutex: by_id_ holds the strong references keyed
 * by identifier, and by_devtools_id_ holds raw pointers keyed by the engine's id, valid only while
 * by_id_ still holds the frame. Resolve can hand out an identifier for an engine id before Add
 * sees it, parking it in reserved_; Add then takes it, so both sides name the frame alike. Nothing
 * but CreateMain works until the main frame exists, and Clear returns the table to that state.
 */
#include "cef/engine/frame_table.h"

#include <atomic>

namespace cef_engine {
namespace {

// Frame identifiers are unique in the process, across browsers.
std::atomic<int64_t> g_next_frame_id{1};

}  // namespace

void FrameTable::CreateMain() {
  std::lock_guard<std::mutex> hold(lock_);
  // Also refuses while any frame is left in by_id_; after Clear both are empty, so a second call
  // would make a new main frame.
  if (main_ || !by_id_.empty()) return;
  main_ = new FrameImpl(browser_, true, g_next_frame_id++);
  by_id_[main_->GetIdentifier()] = main_;
}

FrameImpl* FrameTable::Find(const std::string& devtools_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (devtools_id.empty()) return main_.get();
  auto it = by_devtools_id_.find(devtools_id);
  return it == by_devtools_id_.end() ? nullptr : it->second;
}

FrameImpl* FrameTable::Add(const std::string& devtools_id, const std::string& session_id) {
  std::lock_guard<std::mutex> hold(lock_);
  // A duplicate engine id gives null rather than replacing the frame already mapped to it.
  if (!main_ || devtools_id.empty() || by_devtools_id_.count(devtools_id)) return nullptr;
  int64_t id = 0;
  auto reserved = reserved_.find(devtools_id);
  // An identifier Resolve reserved is used once and dropped, so a later Resolve of this engine id
  // finds the frame itself.
  if (reserved != reserved_.end()) {
    id = reserved->second;
    reserved_.erase(reserved);
  } else {
    id = g_next_frame_id++;
  }
  CefRefPtr<FrameImpl> frame = new FrameImpl(browser_, false, id);
  frame->set_devtools_id(devtools_id);
  frame->set_session_id(session_id);
  // Every added frame starts as a child of the main frame; ParentIdLocked reads whatever parent it
  // has later.
  frame->set_parent(main_);
  by_id_[id] = frame;
  by_devtools_id_[devtools_id] = frame.get();
  return frame.get();
}

void FrameTable::Rename(FrameImpl* frame, const std::string& devtools_id) {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = by_devtools_id_.find(frame->devtools_id());
  // The old name is unmapped only if it still points at this frame, so a frame that has since
  // taken that name keeps it.
  if (it != by_devtools_id_.end() && it->second == frame) by_devtools_id_.erase(it);
  frame->set_devtools_id(devtools_id);
  if (!devtools_id.empty()) by_devtools_id_[devtools_id] = frame;
}

void FrameTable::Remove(FrameImpl* frame) {
  // Declared before the guard, so it is destroyed after the unlock, and a frame whose last
  // reference this was is released outside the lock.
  CefRefPtr<FrameImpl> gone;  // released outside the lock
  std::lock_guard<std::mutex> hold(lock_);
  if (!frame || frame == main_.get()) return;
  auto it = by_devtools_id_.find(frame->devtools_id());
  if (it != by_devtools_id_.end() && it->second == frame) by_devtools_id_.erase(it);
  auto by_id = by_id_.find(frame->GetIdentifier());
  // A frame not in by_id_ has already been removed; the engine-id mapping above is still cleaned.
  if (by_id == by_id_.end()) return;
  gone = by_id->second;
  by_id_.erase(by_id);
}

std::vector<CefRefPtr<FrameImpl>> FrameTable::Clear() {
  std::vector<CefRefPtr<FrameImpl>> all;
  std::lock_guard<std::mutex> hold(lock_);
  // The frames go to the caller, so their release also happens outside the lock.
  for (auto& [id, frame] : by_id_) all.push_back(frame);
  by_id_.clear();
  by_devtools_id_.clear();
  reserved_.clear();
  main_ = nullptr;
  return all;
}

CefRefPtr<FrameImpl> FrameTable::ById(int64_t id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : it->second;
}

std::vector<CefRefPtr<FrameImpl>> FrameTable::All() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<CefRefPtr<FrameImpl>> all;
  for (auto& [id, frame] : by_id_) all.push_back(frame);
  return all;
}

std::vector<int64_t> FrameTable::Ids() const {
  std::lock_guard<std::mutex> hold(lock_);
  std::vector<int64_t> ids;
  for (auto& [id, frame] : by_id_) ids.push_back(id);
  return ids;
}

size_t FrameTable::size() const {
  std::lock_guard<std::mutex> hold(lock_);
  return by_id_.size();
}

CefRefPtr<FrameImpl> FrameTable::ForRequest(const std::string& devtools_id) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto it = by_devtools_id_.find(devtools_id);
  if (it != by_devtools_id_.end()) return it->second;
  // An unknown engine id, empty included, falls back to the main frame.
  return main_;
}

int64_t FrameTable::ParentIdLocked(FrameImpl* frame) const {
  // Caller holds lock_ and has checked main_; a frame with no parent reports the main frame as its
  // parent.
  if (frame->IsMain()) return 0;
  CefRefPtr<CefFrame> parent = frame->GetParent();
  return parent ? parent->GetIdentifier() : main_->GetIdentifier();
}

PageRelay::Frame FrameTable::Resolve(const std::string& session,
                                     const std::string& devtools_frame_id,
                                     const std::string& url, bool is_top) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!main_) return {};
  const int64_t main_id = main_->GetIdentifier();
  if (!devtools_frame_id.empty()) {
    auto known = by_devtools_id_.find(devtools_frame_id);
    if (known != by_devtools_id_.end()) {
      return {known->second->GetIdentifier(), ParentIdLocked(known->second)};
    }
    // A frame the UI thread has not seen yet: its identifier now.
    auto reserved = reserved_.find(devtools_frame_id);
    if (reserved == reserved_.end()) {
      // The counter is shared by every browser's table, so identifiers never collide across
      // browsers.
      reserved = reserved_.emplace(devtools_frame_id, g_next_frame_id++).first;
    }
    return {reserved->second, main_id};
  }
  // Unnamed: the top document is the main frame's; another is the frame of
  // that session showing that address, or failing that, any of its frames.
  if (is_top) return {main_id, 0};
  FrameImpl* fallback = nullptr;
  // by_id_ is ordered by identifier, so the fallback is the session's frame with the lowest
  // identifier; an address match anywhere wins over it.
  for (auto& [id, frame] : by_id_) {
    if (frame->IsMain() || frame->session_id() != session) continue;
    if (frame->url() == url) return {id, ParentIdLocked(frame.get())};
    if (!fallback) fallback = frame.get();
  }
  if (fallback) return {fallback->GetIdentifier(), ParentIdLocked(fallback)};
  return {main_id, 0};
}

}  // namespace cef_engine
