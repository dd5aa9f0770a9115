// One run of the sub-process, seen from the host: the host's channel, a
// lifeline process, the sub-process itself, its paint surfaces and the
// channels of its render processes.
//
//   host::SessionOptions options;
//   options.subprocess = "build/app/vemo-subprocess";
//   options.home_dir = "/tmp/vemo home";                  // sent as /tmp/vemo*%20*home
//   auto session = host::HostSession::Start(options);     // hello accepted
//   auto surface = session->CreateSurface(800, 600);
//   session->channel().Send(ViewMsg_CreateWindow(1, 800, 600, 1.0f, grid, surface->name()));
//   std::unique_ptr<IPC::Message> message;
//   session->channel().Next(30000, &message);             // window events
//   host::RenderEvent event;
//   session->NextRenderEvent(30000, &event);              // render channels' events
//   session->EndLifeline();                               // "the host dies"
//   int code = session->WaitForExit(10000);
//
// The sub-process watches the pid it is given as --vemo_pid. That pid is not
// this process's but a lifeline child's (vemo-lifeline), so that a test or
// vemo-host can simulate its own death by ending the lifeline; the lifeline
// in turn ends by itself when this process dies, so a crashed host still
// takes the sub-process down.
//
// Render channels: the session answers ViewHostMsg_CreateIpcChannel (a
// synchronous request on the host channel, answered inside channel().Next)
// with a fresh name, creates that pipe before it answers, and serves the
// render process that connects to it on a thread of its own: synchronous
// JavaScript calls are answered there through the JavaScript handler, and
// everything that happens on the channel is queued as a RenderEvent.
//
// Threads: channel() belongs to one thread at a time (the caller's), which
// is also where the CreateIpcChannel answer runs; SetJavascriptHandler,
// NextRenderEvent and render_channel_names may be called from any thread.
// The session owns every process, pipe and thread it starts; its destructor
// ends the lifeline, gives the sub-process the time its shutdown takes to
// exit (then kills it), and stops and joins the render threads.
#ifndef HOST_HOST_SESSION_H_
#define HOST_HOST_SESSION_H_

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/host_channel.h"
#include "host/surface.h"
#include "ipc/ipc/ipc_message.h"
#include "protocol/view_message_params.h"

namespace ipcbase::test {
class ChildProcess;
}

namespace host {

struct SessionOptions {
  std::filesystem::path subprocess;  // the vemo-subprocess executable
  std::filesystem::path home_dir;    // passed as --vemo_home_dir (spaces as *%20*)
  int64_t timeout_ms = 30000;        // for the hello, and for each render child's connection
  // The vemo-lifeline executable; empty: DefaultLifelinePath().
  std::filesystem::path lifeline;
  // The sub-process's working directory; empty: this process's.
  std::filesystem::path working_dir;
  // Arguments after the three options (e.g. for a test program).
  std::vector<std::string> extra_arguments;
};

// Something that happened on a render process's channel.
struct RenderEvent {
  enum class Kind {
    kRequested,  // the sub-process asked for a channel; channel_name is its answer
    kConnected,  // the render process connected and said hello; pid is from the hello
    kMessage,    // a message arrived (a synchronous one has been answered already)
    kClosed,     // the render process closed the channel (or it broke)
    kFailed,     // nobody connected in time, or the session stopped first
  };
  Kind kind = Kind::kFailed;
  std::string channel_name;
  int32_t pid = -1;
  std::unique_ptr<IPC::Message> message;
  // For a synchronous JavaScript call: the value it was answered with
  // (none: it got an error reply).
  std::optional<ViewHostMsg_OnJavascriptCallback_ReturnVal> answer;
};

class HostSession {
 public:
  // Answers a synchronous JavaScript call of a render process; no value:
  // an error reply.
  using JavascriptHandler = std::function<std::optional<ViewHostMsg_OnJavascriptCallback_ReturnVal>(
      const ViewHostMsg_OnJavascriptCallback_Params& call)>;

  // Creates the pipe (unique channel id), starts the lifeline and the
  // sub-process with --vemo_ipc_channel_name=, --vemo_pid= (the lifeline's)
  // and --vemo_home_dir=, accepts its connection and its hello. Null
  // (logged) when a process cannot be started, the sub-process exits or
  // does not say hello within options.timeout_ms.
  static std::unique_ptr<HostSession> Start(const SessionOptions& options);

  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  HostChannel& channel() { return *channel_; }
  const std::string& channel_id() const { return channel_id_; }
  uint32_t subprocess_pid() const;         // from the hello
  uint32_t process_pid() const;            // of the process this session started
  uint32_t lifeline_pid() const { return lifeline_pid_; }

  // Creates a surface mapping of width*height*4 + 32768 bytes under a fresh
  // name (surface->name()). Null (logged) when it cannot be created.
  std::unique_ptr<Surface> CreateSurface(int width, int height);

  // Replaces the handler of synchronous JavaScript calls. The default
  // answers with the call's argument as a string.
  void SetJavascriptHandler(JavascriptHandler handler);

  // The next render channel event, oldest first; false when none came
  // within timeout_ms (-1: no limit).
  bool NextRenderEvent(int64_t timeout_ms, RenderEvent* event);

  // The names of the render channels handed out so far, in order.
  std::vector<std::string> render_channel_names() const;

  // The "host" dies: ends the lifeline process. The sub-process notices at
  // its next check of the host and shuts down.
  void EndLifeline();

  // Waits for the sub-process to exit and returns its exit code (POSIX: 0
  // to 255, so its -1 is 255), or -1 when it did not exit in time. Meanwhile
  // the host channel is served as channel().Next does, and a synchronous
  // request without a handler gets an error reply, so a sub-process that is
  // shutting down is never left waiting; other messages are dropped. Call it
  // from the thread that reads channel().
  int WaitForExit(int64_t timeout_ms);

  // "--vemo_home_dir=" + the path with every space written as *%20*.
  static std::string HomeDirArgument(const std::filesystem::path& home_dir);
  // vemo-lifeline beside this executable (with its extension) when it is
  // there, else the one this tree built.
  static std::filesystem::path DefaultLifelinePath();

 private:
  class RenderChannel;

  HostSession(const SessionOptions& options, std::string channel_id,
              std::unique_ptr<HostChannel> channel);
  bool Launch(const SessionOptions& options);
  bool AcceptSubprocess(int64_t timeout_ms);
  // The answer to ViewHostMsg_CreateIpcChannel.
  bool OnCreateIpcChannel(IPC::Message* reply);
  std::optional<ViewHostMsg_OnJavascriptCallback_ReturnVal> AnswerJavascript(
      const ViewHostMsg_OnJavascriptCallback_Params& call);
  void Push(RenderEvent event);
  void StopRenderChannels();

  const std::string channel_id_;
  const int64_t timeout_ms_;
  std::unique_ptr<HostChannel> channel_;
  std::unique_ptr<ipcbase::test::ChildProcess> lifeline_;
  uint32_t lifeline_pid_ = 0;
  std::unique_ptr<ipcbase::test::ChildProcess> process_;
  uint32_t process_pid_ = 0;
  int surface_count_ = 0;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable event_added_;
  JavascriptHandler javascript_handler_;
  std::vector<std::unique_ptr<RenderChannel>> render_channels_;
  std::deque<RenderEvent> events_;
};

}  // namespace host

#endif  // HOST_HOST_SESSION_H_
