/*
 * Starts, tracks and lets go of a browser's render process. Start takes a new generation and asks
 * the engine for a host, and Lost drops that host only when its generation is still current.
 * Release detaches the relay before handing the host back to the engine.
 */
#include "cef/engine/browser_render_child.h"

#include <string>
#include <utility>

#include "cef/engine/engine.h"
#include "ipc/base/logging.h"

namespace cef_engine {

BrowserRenderChild::BrowserRenderChild(Engine* engine, int browser_id,
                                       std::shared_ptr<PageRelay> relay)
    : engine_(engine), browser_id_(browser_id), relay_(std::move(relay)) {}

bool BrowserRenderChild::needed() const {
  return engine_->launches_render_processes() && !host_;
}

void BrowserRenderChild::Start() {
  if (host_) return;
  // Each start takes a fresh generation. For example, after generation 1 the next child is 2, so a
  // late Lost(1) returns false and leaves child 2 running.
  const int generation = ++generation_;
  // The child's IO thread must never hold the last reference to the relay's
  // owner chain: a weak one, checked per message.
  std::weak_ptr<PageRelay> relay = relay_;
  host_ = engine_->StartRenderProcess(
      browser_id_, generation, [relay, generation](uint32_t type, std::string payload) {
        if (std::shared_ptr<PageRelay> live = relay.lock()) {
          live->OnChildMessage(generation, type, payload);
        }
      });
  if (host_ && relay_) relay_->AttachChild(host_, generation);
}

bool BrowserRenderChild::Lost(int generation) {
  if (generation != generation_ || !host_) return false;
  LOG(WARNING) << "browser " << browser_id_ << ": its render process " << host_->pid()
               << " has gone; a new one starts";
  Release();
  return true;
}

void BrowserRenderChild::Release() {
  if (!host_) return;
  // The relay detaches before the engine retires the host, so the relay stops using the host
  // before it is handed back.
  if (relay_) relay_->DetachChild(generation_);
  engine_->RetireRenderProcess(std::move(host_));
  host_ = nullptr;
}

}  // namespace cef_engine
