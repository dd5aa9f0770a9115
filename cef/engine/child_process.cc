/*
 * Runs a child process for the application, serving only the renderer type, and reads messages
 * from the inherited link until the link closes or breaks. The first kThreadCreated message
 * carries extra information, which is made read-only and passed to the handler's start hooks.
 * Every later message, including another kThreadCreated, goes to the session.
 */
#include "cef/engine/child_process.h"

#include "cef/engine/inherited_link.h"
#include "cef/engine/render_child_session.h"
#include "cef/engine/render_link.h"
#include "ipc/base/logging.h"

namespace cef_engine {
namespace {

int RunRenderProcess(CefRefPtr<CefApp> app) {
  std::unique_ptr<InheritedLink> link = InheritedLink::Open();
  if (!link) {
    LOG(ERROR) << "render process started without its link to the browser process";
    return 1;
  }
  // The handler is null when there is no app or the app gives none. The start hooks are then
  // skipped, but the session is still built with it.
  CefRefPtr<CefRenderProcessHandler> handler = app ? app->GetRenderProcessHandler() : nullptr;
  RenderLinkReader reader(link.get());
  RenderLinkWriter writer(link.get());
  // The page relay: contexts, calls and focus of the browser's pages.
  RenderChildSession session(handler, [&writer](uint32_t type, const std::string& payload) {
    // The session's replies go out as RenderMessage values over the same link the reader reads
    // from.
    return writer.Send(static_cast<RenderMessage>(type), payload);
  });
  bool thread_created = false;
  for (;;) {
    uint32_t type = 0;
    std::string payload;
    switch (reader.Next(&type, &payload)) {
      case RenderLinkReader::Result::kClosed:
        return 0;
      case RenderLinkReader::Result::kBroken:
        LOG(ERROR) << "render process: the link to the browser process broke";
        return 1;
      case RenderLinkReader::Result::kMessage:
        break;
    }
    // Messages that arrive before kThreadCreated are only logged and dropped, so the session
    // handles nothing until the handler has seen the extra information.
    if (type == static_cast<uint32_t>(RenderMessage::kThreadCreated) && !thread_created) {
      CefRefPtr<cef_internal::ListValueImpl> extra_info = DecodeList(payload);
      if (!extra_info) {
        LOG(ERROR) << "render process: unreadable extra information";
        return 1;
      }
      thread_created = true;
      extra_info->SetReadOnly();
      if (handler) {
        handler->OnRenderThreadCreated(extra_info.get());
        handler->OnWebKitInitialized();
      }
    } else if (thread_created) {
      session.Handle(type, payload);
    } else {
      LOG(WARNING) << "render process: unexpected message " << type << " ignored";
    }
  }
}

}  // namespace

int RunChildProcess(const std::string& type, const CefMainArgs& /*args*/,
                    CefRefPtr<CefApp> app) {
  if (type == "renderer") return RunRenderProcess(app);
  LOG(ERROR) << "child process of type \"" << type << "\" is not provided by this layer";
  return 1;
}

}  // namespace cef_engine
