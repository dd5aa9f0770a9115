// A stand-in for the sub-process, for the tests of HostSession: it takes the
// sub-process's three options and speaks the host protocol through a raw
// client of the pipe. Plays, by its first extra argument:
//   serve N      hello; ViewHostMsg_DebugOutput(0, the raw --vemo_home_dir
//                value); asks for a render channel, connects to it as the
//                render process would, says hello there and makes N
//                synchronous JavaScript calls f("arg<i>") and one
//                asynchronous g("async"), reporting each sync answer back
//                as a ViewHostMsg_OnTitleChanged on the host channel; then
//                closes the render channel and waits for the --vemo_pid
//                process to end (exit 0; 3 after 60 s)
//   exit         exits at once with code 5
//   no-hello     connects and sends a title instead of its hello
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>

#include "ipc/base/platform/io_handle.h"
#include "ipc/base/platform/pipe.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/utf_string_conversions.h"
#include "ipc/ipc/ipc_channel.h"
#include "ipc/ipc/ipc_message.h"
#include "protocol/view_messages.h"

namespace {

using ipcbase::platform::IoHandle;
constexpr int64_t kDeadlineMs = 30000;

// A blocking client end of one pipe.
class Client {
 public:
  explicit Client(const std::string& channel_id)
      : handle_(ipcbase::platform::ConnectToPipe(IPC::Channel::PipeName(channel_id))) {}
  ~Client() {
    if (ok()) ipcbase::platform::CloseIoHandle(handle_);
  }
  bool ok() const { return handle_ != ipcbase::platform::kInvalidIoHandle; }
  bool Send(const IPC::Message& m) { return ipcbase::platform::WriteAll(handle_, m.data(), m.size()); }
  bool SendHello() {
    IPC::Message hello(IPC::kRoutingIdNone, IPC::kHelloMessageType, IPC::Message::PRIORITY_NORMAL);
    hello.WriteInt(static_cast<int>(ipcbase::platform::CurrentProcessId()));
    return Send(hello);
  }
  std::unique_ptr<IPC::Message> Next() {
    for (;;) {
      if (const char* end = IPC::Message::FindNext(buffer_.data(), buffer_.data() + buffer_.size())) {
        auto m = std::make_unique<IPC::Message>(
            IPC::Message(buffer_.data(), static_cast<int>(end - buffer_.data())));
        buffer_.erase(0, static_cast<size_t>(end - buffer_.data()));
        return m;
      }
      char chunk[4096];
      const int64_t n = ipcbase::platform::ReadSome(handle_, chunk, sizeof(chunk), kDeadlineMs);
      if (n <= 0) return nullptr;
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  IoHandle handle_;
  std::string buffer_;
};

std::string Option(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return argv[i] + std::strlen(prefix);
  }
  return {};
}

int Serve(Client& host, const std::string& home_dir, int calls, uint32_t host_pid) {
  if (!host.Send(ViewHostMsg_DebugOutput(0, home_dir))) return 1;
  std::string render_name;
  ViewHostMsg_CreateIpcChannel ask(render_name);
  if (!host.Send(ask)) return 1;
  std::unique_ptr<IPC::Message> reply = host.Next();
  std::tuple<std::string> name;
  if (!reply || !ViewHostMsg_CreateIpcChannel::ReadReplyParams(reply.get(), &name)) return 1;
  {
    Client render(std::get<0>(name));
    if (!render.ok() || !render.SendHello() || !render.Next()) return 1;  // the host's hello
    for (int i = 0; i < calls; ++i) {
      ViewHostMsg_OnJavascriptCallback_Params params{u"f", ipcbase::UTF8ToUTF16("arg" + std::to_string(i)),
                                                     std::get<0>(name)};
      ViewHostMsg_OnJavascriptCallback_ReturnVal value;
      ViewHostMsg_OnJavascriptCallbackSync call(kRoutingIdJavascriptCallback, params, value);
      if (!render.Send(call)) return 1;
      std::unique_ptr<IPC::Message> answer = render.Next();
      std::tuple<ViewHostMsg_OnJavascriptCallback_ReturnVal> values;
      if (!answer || !ViewHostMsg_OnJavascriptCallbackSync::ReadReplyParams(answer.get(), &values)) {
        return 1;
      }
      if (!host.Send(ViewHostMsg_OnTitleChanged(1, std::get<0>(values).string_value))) return 1;
    }
    ViewHostMsg_OnJavascriptCallback_Params async{u"g", u"async", std::get<0>(name)};
    if (!render.Send(ViewHostMsg_OnJavascriptCallbackAsync(kRoutingIdJavascriptCallback, async))) {
      return 1;
    }
  }
  auto watch = ipcbase::platform::ProcessWatch::Open(host_pid);
  for (int waited = 0; watch && !watch->HasExited(); waited += 20) {
    if (waited > 60000) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string channel = Option(argc, argv, "--vemo_ipc_channel_name=");
  const std::string home_dir = Option(argc, argv, "--vemo_home_dir=");
  const uint32_t host_pid = static_cast<uint32_t>(std::strtoul(Option(argc, argv, "--vemo_pid=").c_str(), nullptr, 10));
  const std::string play = argc > 4 ? argv[4] : "";
  if (play == "exit") return 5;
  Client host(channel);
  if (!host.ok()) return 1;
  if (play == "no-hello") {
    host.Send(ViewHostMsg_OnTitleChanged(1, u"not a hello"));
    host.Next();  // until the host closes
    return 0;
  }
  if (!host.SendHello() || !host.Next()) return 1;
  if (play == "serve") return Serve(host, home_dir, argc > 5 ? std::atoi(argv[5]) : 1, host_pid);
  return 2;
}
