// The render child of one browser: at most one at a time, each of a new
// generation (so that news of a child that has gone is not taken for its
// successor), with the browser's page relay attached to it.
//
// Owned by the browser; UI thread.
#ifndef CEF_ENGINE_BROWSER_RENDER_CHILD_H_
#define CEF_ENGINE_BROWSER_RENDER_CHILD_H_

#include <memory>

#include "cef/engine/page_relay.h"
#include "cef/engine/render_process_host.h"

namespace cef_engine {

class Engine;

class BrowserRenderChild {
 public:
  // relay may be null (a browser without one).
  BrowserRenderChild(Engine* engine, int browser_id, std::shared_ptr<PageRelay> relay);
  BrowserRenderChild(const BrowserRenderChild&) = delete;
  BrowserRenderChild& operator=(const BrowserRenderChild&) = delete;

  // The engine starts children for this application and none runs.
  bool needed() const;
  // Starts a child unless one runs (logged when it cannot start).
  void Start();
  // The link to the child of generation has ended; false when that is not
  // the running child (the news is old).
  bool Lost(int generation);
  // Lets the running child go, if any: the relay stops using it and the
  // engine reaps it.
  void Release();

 private:
  Engine* const engine_;
  const int browser_id_;
  const std::shared_ptr<PageRelay> relay_;
  std::shared_ptr<RenderProcessHost> host_;
  int generation_ = 0;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_BROWSER_RENDER_CHILD_H_
