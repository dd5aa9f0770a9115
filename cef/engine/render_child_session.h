// The render child's side of the page relay: the child's browsers, frames
// and script contexts, kept as the browser process reports them
// (render_relay.h), and the application's render-process callbacks they
// cause. A context's global object is a value of the child's own
// (cef/common/v8_value.h): what the application defines on it in
// OnContextCreated goes back as the functions the page is to get; a page's
// call of one comes in as kCall and runs the function's handler here.
//
// Owned by the child's main loop (child_process.cc); everything runs on
// that thread, the render thread. A handler blocked in a synchronous host
// call blocks the child, and with it only the pages it serves.
#ifndef CEF_ENGINE_RENDER_CHILD_SESSION_H_
#define CEF_ENGINE_RENDER_CHILD_SESSION_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cef/include/cef_render_process_handler.h"

namespace cef_engine {

class RenderChildSession {
 public:
  // Writes one message to the browser process; false when the link is gone.
  using Sender = std::function<bool(uint32_t type, const std::string& payload)>;

  // handler may be null (the application has no render side).
  RenderChildSession(CefRefPtr<CefRenderProcessHandler> handler, Sender send);
  // Releases the contexts still alive and destroys the browsers, with their
  // callbacks.
  ~RenderChildSession();
  RenderChildSession(const RenderChildSession&) = delete;
  RenderChildSession& operator=(const RenderChildSession&) = delete;

  // One message of the browser process. False (logged, nothing done) for a
  // type that is not the relay's or a payload that does not read.
  bool Handle(uint32_t type, const std::string& payload);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_RENDER_CHILD_SESSION_H_
