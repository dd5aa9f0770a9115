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
//   ask-on-exit  hello; once the --vemo_pid process has ended, asks for
//                achievement image 1 and exits 0 when the answer is an error
//                reply, 4 otherwise
//   exit         exits at once with code 5
//   no-hello     connects and sends a title instead of its hello
//   (nothing)    a window, as vemo-host sees one: ViewMsg_CreateWindow opens
//                the mapping and answers ViewHostMsg_OnCreatedWindow;
//                ViewMsg_NavigateTo reports loading, the address and the
//                title "fake page", paints every pixel opaque BGRA
//                20 40 80 ff and bumps every tile's counter, calls each
//                synchronous binding with "hello" on a render channel and
//                reports the answer as the title "answer: ...", asks for
//                achievement image 7 and makes a synchronous call on the
//                host channel (titles "image 7: ..." and "host channel
//                call: ..." tell how they were answered), then stops
//                loading; input (ViewMsg_MouseMoved, ViewMsg_MouseButton,
//                ViewMsg_KeyEvent) is reported back as console messages
//                "input <message> <wparam> <lparam>" (decimal) and repaints;
//                ViewMsg_DestroyWindow unmaps; exits 0 once the --vemo_pid
//                process has ended
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ipc/base/platform/error.h"
#include "ipc/base/platform/io_handle.h"
#include "ipc/base/platform/pipe.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/platform/shared_memory.h"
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
  bool closed() const { return closed_; }
  bool Send(const IPC::Message& m) { return ipcbase::platform::WriteAll(handle_, m.data(), m.size()); }
  bool SendHello() {
    IPC::Message hello(IPC::kRoutingIdNone, IPC::kHelloMessageType, IPC::Message::PRIORITY_NORMAL);
    hello.WriteInt(static_cast<int>(ipcbase::platform::CurrentProcessId()));
    return Send(hello);
  }
  // The next message; null when none came in time or the pipe closed.
  std::unique_ptr<IPC::Message> Next(int64_t timeout_ms = kDeadlineMs) {
    for (;;) {
      if (const char* end = IPC::Message::FindNext(buffer_.data(), buffer_.data() + buffer_.size())) {
        auto m = std::make_unique<IPC::Message>(
            IPC::Message(buffer_.data(), static_cast<int>(end - buffer_.data())));
        buffer_.erase(0, static_cast<size_t>(end - buffer_.data()));
        return m;
      }
      char chunk[4096];
      const int64_t n = ipcbase::platform::ReadSome(handle_, chunk, sizeof(chunk), timeout_ms);
      if (n <= 0) {
        if (n == 0 || ipcbase::platform::GetLastError() != ipcbase::platform::kErrorTimeout) {
          closed_ = true;
        }
        return nullptr;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

 private:
  IoHandle handle_;
  std::string buffer_;
  bool closed_ = false;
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

int AskOnExit(Client& host, uint32_t host_pid) {
  auto watch = ipcbase::platform::ProcessWatch::Open(host_pid);
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (watch && !watch->HasExited()) {
    if (std::chrono::steady_clock::now() > give_up) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::vector<char> image;
  ViewHostMsg_GetAchievementImage ask(1, image);
  if (!host.Send(ask)) return 1;
  std::unique_ptr<IPC::Message> reply = host.Next();
  return reply && reply->is_reply() && reply->is_reply_error() ? 0 : 4;
}

// The window of the default play.
class FakeWindow {
 public:
  explicit FakeWindow(Client* host) : host_(host) {}

  // False when the host channel broke.
  bool Handle(const IPC::Message& m) {
    switch (m.type()) {
      case ViewMsg_CreateWindow::ID: return Create(m);
      case ViewMsg_AddBindOnStartLoading::ID: return Bind(m);
      case ViewMsg_NavigateTo::ID: return Navigate(m);
      case ViewMsg_DestroyWindow::ID:
        surface_.reset();
        return true;
      case ViewMsg_MouseMoved::ID: return Input<ViewMsg_MouseMoved>(m);
      case ViewMsg_MouseButton::ID: return Input<ViewMsg_MouseButton>(m);
      case ViewMsg_KeyEvent::ID: return Input<ViewMsg_KeyEvent>(m);
      default: return true;
    }
  }

 private:
  bool Create(const IPC::Message& m) {
    ViewMsg_CreateWindow::Param p;
    if (!ViewMsg_CreateWindow::Read(&m, &p)) return false;
    routing_id_ = static_cast<int32_t>(std::get<0>(p));
    width_ = std::get<1>(p);
    height_ = std::get<2>(p);
    tiles_ = std::get<4>(p).tiles.size();
    surface_ = ipcbase::platform::SharedMemoryRegion::Open(ipcbase::UTF8ToUTF16(std::get<5>(p)), false);
    if (!surface_ || !surface_->Map(size_t{width_} * height_ * 4 + 32768)) surface_.reset();
    return host_->Send(ViewHostMsg_OnCreatedWindow(routing_id_));
  }

  template <class M>
  bool Input(const IPC::Message& m) {
    typename M::Param p;
    if (!M::Read(&m, &p)) return false;
    const std::string text = "input " + std::to_string(std::get<0>(p)) + " " +
                             std::to_string(std::get<1>(p)) + " " + std::to_string(std::get<2>(p));
    Paint();
    return host_->Send(ViewHostMsg_OnConsoleMessage(routing_id_, ipcbase::UTF8ToUTF16(text), u"", 0));
  }

  bool Bind(const IPC::Message& m) {
    ViewMsg_AddBindOnStartLoading::Param p;
    if (ViewMsg_AddBindOnStartLoading::Read(&m, &p) && std::get<1>(p)) {
      sync_bindings_.push_back(std::get<0>(p));
    }
    return true;
  }

  bool Navigate(const IPC::Message& m) {
    ViewMsg_NavigateTo::Param p;
    if (!ViewMsg_NavigateTo::Read(&m, &p)) return false;
    if (!host_->Send(ViewHostMsg_OnLoadingStateChanged(routing_id_, true)) ||
        !host_->Send(ViewHostMsg_OnAddressBarChanged(routing_id_, std::get<0>(p))) ||
        !host_->Send(ViewHostMsg_OnTitleChanged(routing_id_, u"fake page"))) {
      return false;
    }
    Paint();
    for (const string16& name : sync_bindings_) {
      if (!CallBinding(name)) return false;
    }
    if (!AskForImage() || !CallOnTheHostChannel()) return false;
    return host_->Send(ViewHostMsg_OnLoadingStateChanged(routing_id_, false));
  }

  // Achievement image 7; the title "image 7: <n> bytes" or "image 7: refused".
  bool AskForImage() {
    std::vector<char> image;
    ViewHostMsg_GetAchievementImage ask(7, image);
    if (!host_->Send(ask)) return false;
    std::unique_ptr<IPC::Message> reply = host_->Next();
    std::tuple<std::vector<char>> bytes;
    if (!reply) return false;
    const std::string title =
        reply->is_reply_error() || !ViewHostMsg_GetAchievementImage::ReadReplyParams(reply.get(), &bytes)
            ? "image 7: refused"
            : "image 7: " + std::to_string(std::get<0>(bytes).size()) + " bytes";
    return host_->Send(ViewHostMsg_OnTitleChanged(routing_id_, ipcbase::UTF8ToUTF16(title)));
  }

  // A synchronous call on the host channel, where no host handles one; the
  // title "host channel call: refused" or "... answered".
  bool CallOnTheHostChannel() {
    ViewHostMsg_OnJavascriptCallback_ReturnVal value;
    ViewHostMsg_OnJavascriptCallbackSync call(
        kRoutingIdJavascriptCallback, ViewHostMsg_OnJavascriptCallback_Params{u"h", u"x", ""}, value);
    if (!host_->Send(call)) return false;
    std::unique_ptr<IPC::Message> reply = host_->Next();
    if (!reply) return false;
    return host_->Send(ViewHostMsg_OnTitleChanged(
        routing_id_, reply->is_reply_error() ? u"host channel call: refused"
                                             : u"host channel call: answered"));
  }

  void Paint() {
    if (!surface_) return;
    auto* bytes = static_cast<uint8_t*>(surface_->memory());
    const uint8_t pixel[4] = {0x20, 0x40, 0x80, 0xff};
    for (size_t i = 0; i < size_t{width_} * height_; ++i) std::memcpy(bytes + 32768 + i * 4, pixel, 4);
    // Each counter is stored with release order after the pixels.
    auto* counters = reinterpret_cast<uint16_t*>(bytes);
    for (size_t i = 0; i < tiles_ && i < 16384; ++i) {
      std::atomic_ref<uint16_t> counter(counters[i]);
      counter.store(static_cast<uint16_t>(counter.load(std::memory_order_relaxed) + 1),
                    std::memory_order_release);
    }
  }

  bool CallBinding(const string16& name) {
    std::string channel;
    ViewHostMsg_CreateIpcChannel ask(channel);
    if (!host_->Send(ask)) return false;
    std::unique_ptr<IPC::Message> reply = host_->Next();
    std::tuple<std::string> answer_name;
    if (!reply || !ViewHostMsg_CreateIpcChannel::ReadReplyParams(reply.get(), &answer_name)) {
      return false;
    }
    Client render(std::get<0>(answer_name));
    if (!render.ok() || !render.SendHello() || !render.Next()) return false;
    ViewHostMsg_OnJavascriptCallback_ReturnVal value;
    ViewHostMsg_OnJavascriptCallbackSync call(
        kRoutingIdJavascriptCallback,
        ViewHostMsg_OnJavascriptCallback_Params{name, u"hello", std::get<0>(answer_name)}, value);
    if (!render.Send(call)) return false;
    std::unique_ptr<IPC::Message> answer = render.Next();
    std::tuple<ViewHostMsg_OnJavascriptCallback_ReturnVal> values;
    if (!answer || !ViewHostMsg_OnJavascriptCallbackSync::ReadReplyParams(answer.get(), &values)) {
      return false;
    }
    return host_->Send(
        ViewHostMsg_OnTitleChanged(routing_id_, u"answer: " + std::get<0>(values).string_value));
  }

  Client* const host_;
  int32_t routing_id_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  size_t tiles_ = 0;
  std::vector<string16> sync_bindings_;
  std::unique_ptr<ipcbase::platform::SharedMemoryRegion> surface_;
};

int PlayWindow(Client& host, uint32_t host_pid) {
  auto watch = ipcbase::platform::ProcessWatch::Open(host_pid);
  FakeWindow window(&host);
  bool channel_ok = true;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (watch && !watch->HasExited()) {
    if (std::chrono::steady_clock::now() > give_up) return 3;
    std::unique_ptr<IPC::Message> m = channel_ok && !host.closed() ? host.Next(20) : nullptr;
    if (m) {
      channel_ok = window.Handle(*m);
    } else if (!channel_ok || host.closed()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
  if (play == "ask-on-exit") return AskOnExit(host, host_pid);
  if (play.empty()) return PlayWindow(host, host_pid);
  return 2;
}
