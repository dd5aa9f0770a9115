// client_renderer::HostLink: what the render side needs from its process to
// reach the host. The process shell implements it over its channel table
// (the render child's own channel); tests put a real channel of their own
// behind it.
#ifndef RENDERER_HOST_LINK_H_
#define RENDERER_HOST_LINK_H_

#include <string>

#include "ipc/ipc/ipc_message.h"

namespace client_renderer {

class HostLink {
 public:
  // Sends on the render process's channel and takes ownership of message.
  // A synchronous message returns once its reply has been read into the
  // message's outputs or the send has been given up (error reply, channel
  // error or closed, shutdown). False when nothing was sent (no channel) or
  // the send failed. Render thread (any thread, for the shell's table).
  virtual bool SendToHost(IPC::Message* message) = 0;
  // The render process's channel name (UTF-8), empty when it has none.
  virtual std::string RenderChannelName() const = 0;

 protected:
  virtual ~HostLink() = default;
};

}  // namespace client_renderer

#endif  // RENDERER_HOST_LINK_H_
