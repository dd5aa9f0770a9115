// The browser process's side of one render child: the child process (this
// executable, or the settings' browser_subprocess_path, started again with
// "--type=renderer"), its link, and the two threads that serve the link.
//
// The child runs the application's render-process handler; the page itself
// is rendered by the headless engine. The IO thread is where the
// application's OnRenderProcessThreadCreated runs (so that a handler that
// reads shared state there never does so on the UI thread) and where the
// child's messages arrive. The writer thread writes what Send queued: a
// child that stops reading (its render thread blocked in a synchronous host
// call) holds up only that thread, never the caller of Send or Close.
//
// Shared: the browser owns it, its page relay sends through it, the engine
// keeps it after the browser has let go until the child has exited. The
// last reference must not be dropped on the IO thread.
#ifndef CEF_ENGINE_RENDER_PROCESS_HOST_H_
#define CEF_ENGINE_RENDER_PROCESS_HOST_H_

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cef/engine/chromium_process.h"
#include "cef/engine/page_relay.h"
#include "cef/engine/render_link.h"
#include "cef/include/cef_browser_process_handler.h"

namespace cef_engine {

class RenderProcessHost : public RenderChildLink {
 public:
  // Runs on the IO thread once the link has ended: the child exited or
  // closed its end, or sent something unreadable. Not called when the link
  // was closed by Close() or the destructor.
  using LostCallback = std::function<void()>;
  // Runs on the IO thread for each message the child sends.
  using MessageCallback = std::function<void(uint32_t type, std::string payload)>;

  // Starts argv (argv[0] is the program) with the link on the child's fds 3
  // (child reads) and 4 (child writes), then the IO thread, which asks
  // handler (may be null) to fill the extra information, has it sent as the
  // first message and hands the child's messages to on_message until the
  // link ends. Null, logged, when the child cannot be started.
  static std::shared_ptr<RenderProcessHost> Start(const std::vector<std::string>& argv,
                                                  CefRefPtr<CefBrowserProcessHandler> handler,
                                                  MessageCallback on_message,
                                                  LostCallback on_lost);

  // Closes the link and waits, up to kExitWait, for the child to exit
  // (it ends when its link closes); kills what is left after that.
  ~RenderProcessHost() override;
  RenderProcessHost(const RenderProcessHost&) = delete;
  RenderProcessHost& operator=(const RenderProcessHost&) = delete;

  static constexpr auto kExitWait = std::chrono::seconds(3);

  // Queues one message for the child. It goes out after the extra
  // information, whatever the order of the calls. False once the link is
  // closed or a write has failed. Never blocks on the child. Any thread.
  bool Send(uint32_t type, std::string payload) override;
  // Closes the link without waiting: what is queued is dropped, the child
  // sees end-of-file and ends. Idempotent. Any thread.
  void Close();
  // True once the child, and anything it started, has exited. Does not
  // wait. Owner's thread.
  bool Exited();
  // The child's process id.
  pid_t pid() const { return process_->pid(); }

 private:
  RenderProcessHost(std::unique_ptr<ChromiumProcess> process,
                    CefRefPtr<CefBrowserProcessHandler> handler, MessageCallback on_message,
                    LostCallback on_lost);
  void RunIoThread();
  void RunWriterThread();

  std::unique_ptr<ChromiumProcess> process_;
  CefRefPtr<CefBrowserProcessHandler> handler_;
  MessageCallback on_message_;
  LostCallback on_lost_;

  std::mutex lock_;  // guards what follows
  std::condition_variable changed_;
  std::deque<std::pair<uint32_t, std::string>> outgoing_;
  bool first_queued_ = false;  // the extra information is at the front
  bool closed_ = false;        // Close() was called
  bool broken_ = false;        // a write failed

  std::thread io_thread_;
  std::thread writer_thread_;
};

}  // namespace cef_engine

#endif  // CEF_ENGINE_RENDER_PROCESS_HOST_H_
