// A pointer to something its owner may take away while other threads still
// hold the pointer (threads that can outlive the engine). Uses run under
// its lock, so Detach waits for a use in progress; after Detach a use does
// nothing. Any thread.
#ifndef CEF_ENGINE_DETACHABLE_H_
#define CEF_ENGINE_DETACHABLE_H_

#include <mutex>

namespace cef_engine {

template <typename T>
class Detachable {
 public:
  explicit Detachable(T* target) : target_(target) {}
  Detachable(const Detachable&) = delete;
  Detachable& operator=(const Detachable&) = delete;

  // Runs use(target); false, without running it, once detached.
  template <typename Use>
  bool With(Use&& use) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!target_) return false;
    use(*target_);
    return true;
  }
  void Detach() {
    std::lock_guard<std::mutex> hold(lock_);
    target_ = nullptr;
  }

 private:
  std::mutex lock_;
  T* target_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_DETACHABLE_H_
