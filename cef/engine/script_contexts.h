// The page contexts of a browser's documents: which of the engine's frames
// each default context belongs to. Context ids are numbered per DevTools
// session, so a context is known by (session, id).
//
// Owned by the browser; UI thread.
#ifndef CEF_ENGINE_SCRIPT_CONTEXTS_H_
#define CEF_ENGINE_SCRIPT_CONTEXTS_H_

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cef_engine {

class ScriptContexts {
 public:
  void Add(const std::string& session, int id, const std::string& frame) {
    frames_[{session, id}] = frame;
  }
  // The engine frame id of the context; empty when it is not known.
  std::string FrameOf(const std::string& session, int id) const {
    auto it = frames_.find({session, id});
    return it == frames_.end() ? std::string() : it->second;
  }
  // Forgets the context and says which frame it was of (empty: unknown).
  std::string Remove(const std::string& session, int id) {
    auto it = frames_.find({session, id});
    if (it == frames_.end()) return std::string();
    std::string frame = std::move(it->second);
    frames_.erase(it);
    return frame;
  }
  // Forgets every context of those sessions.
  void RemoveSessions(const std::vector<std::string>& sessions) {
    for (auto it = frames_.begin(); it != frames_.end();) {
      bool gone = false;
      for (const std::string& session : sessions) gone = gone || it->first.first == session;
      it = gone ? frames_.erase(it) : std::next(it);
    }
  }
  void Clear() { frames_.clear(); }
  size_t size() const { return frames_.size(); }

 private:
  std::map<std::pair<std::string, int>, std::string> frames_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_SCRIPT_CONTEXTS_H_
