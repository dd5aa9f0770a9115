// The frames of one browser: the main frame and the frames found in its
// documents, by our identifier and by the engine's frame id.
//
// The page relay meets frames on other threads, sometimes before the UI
// thread has heard of them: it gets an identifier then, which the frame
// takes when it comes, so both sides name a frame alike.
//
// Owned by the browser. The UI thread alone changes the table; lookups
// marked "any thread" take its lock. Frames are reference-counted: one
// taken from the table stays a valid object after it has left it (and
// says so through IsValid once the browser invalidates it).
#ifndef CEF_ENGINE_FRAME_TABLE_H_
#define CEF_ENGINE_FRAME_TABLE_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cef/engine/frame_impl.h"
#include "cef/engine/page_relay.h"

namespace cef_engine {

class FrameTable {
 public:
  // Frames of browser hold a reference to it: the table makes none before
  // CreateMain, which the browser calls once it is whole (its reference
  // count is its last member).
  explicit FrameTable(BrowserImpl* browser) : browser_(browser) {}
  FrameTable(const FrameTable&) = delete;
  FrameTable& operator=(const FrameTable&) = delete;

  // UI thread. Makes the main frame (once).
  void CreateMain();
  // The main frame; null before CreateMain and once Clear has run.
  FrameImpl* main() const { return main_.get(); }
  // The frame with that engine id (empty: the main frame), else null.
  FrameImpl* Find(const std::string& devtools_id) const;
  // A new frame with that engine id, rendered by session_id, a child of
  // the main frame until told otherwise. Null once cleared.
  FrameImpl* Add(const std::string& devtools_id, const std::string& session_id);
  // The frame is known by another engine id from now on.
  void Rename(FrameImpl* frame, const std::string& devtools_id);
  // Takes a frame other than the main frame out of the table.
  void Remove(FrameImpl* frame);
  // Takes every frame out, the main frame too, and hands them over.
  std::vector<CefRefPtr<FrameImpl>> Clear();
  CefRefPtr<FrameImpl> ById(int64_t id) const;
  std::vector<CefRefPtr<FrameImpl>> All() const;
  std::vector<int64_t> Ids() const;
  size_t size() const;

  // Any thread: the frame with that engine id, else the main frame (null
  // once cleared).
  CefRefPtr<FrameImpl> ForRequest(const std::string& devtools_id) const;
  // Any thread: the frame of a document that asked the page relay in
  // session (see PageRelay::Delegate::ResolveFrame); {} once cleared.
  PageRelay::Frame Resolve(const std::string& session, const std::string& devtools_frame_id,
                           const std::string& url, bool is_top);

 private:
  int64_t ParentIdLocked(FrameImpl* frame) const;

  BrowserImpl* const browser_;
  mutable std::mutex lock_;  // guards what follows; the UI thread writes under it
  CefRefPtr<FrameImpl> main_;
  std::map<int64_t, CefRefPtr<FrameImpl>> by_id_;
  std::map<std::string, FrameImpl*> by_devtools_id_;
  // Identifiers handed out for frames not in the table yet.
  std::map<std::string, int64_t> reserved_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_FRAME_TABLE_H_
