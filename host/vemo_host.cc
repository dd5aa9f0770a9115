/*
 * Starts the sub-process, opens one window over a shared paint surface, navigates it, waits until
 * the page is still or a time limit passes, and writes the surface out as a PNG. Run calls
 * Prepare, StartSession, OpenWindowAndTakePicture and Finish in that order, and each stage leaves
 * what the next one needs in members: the sub-process path, URL, bindings and images, then the
 * session and surface, then the tile count. Messages from the channel and events from the render
 * threads are printed, as text or JSON, in the order they are seen. A synchronous request that no
 * handler takes gets an error reply, so the sub-process is never left waiting. With input options,
 * the input is sent after the first wait and the page must become still again before the picture
 * is taken.
 */
#include "host/vemo_host.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>
#include <tuple>
#include <vector>

#include "host/host_events.h"
#include "host/host_session.h"
#include "host/png_writer.h"
#include "host/settle_watch.h"
#include "host/surface.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/utf_string_conversions.h"
#include "protocol/view_messages.h"

namespace host {
namespace {

// The one window's routing id, used in every view message this host sends.
constexpr int32_t kRoutingId = 1;
// Each channel read waits at most this long, so the counters and render events are checked at
// least this often.
constexpr int64_t kPollMs = 20;
constexpr int64_t kStartTimeoutMs = 30000;
// The sub-process's longest shutdown (2 s host check, 5 s grace, 1 s drain)
// with room to spare.
constexpr int64_t kExitTimeoutMs = 15000;
// The demo page shows this achievement's image.
constexpr uint32_t kDemoAchievementId = 1;
// The demo page calls this function; it is bound synchronously unless the options already bind it.
constexpr const char* kDemoFunction = "vemoDemo";

// A steady clock, so deadlines and the quiet time are not moved by wall-clock changes; every time
// given to SettleWatch comes from here.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// `name` beside this executable, with its extension (".exe" on Windows).
std::filesystem::path Beside(const char* name, bool with_extension) {
  // The executable's own extension is reused, so a sibling program gets the same suffix.
  const std::filesystem::path self = ipcbase::platform::ExecutablePath();
  std::filesystem::path path = self.parent_path() / name;
  if (with_extension) path += self.extension();
  return path;
}

bool Exists(const std::filesystem::path& path) {
  std::error_code error;
  // With the error_code overload, a path that cannot be checked counts as missing instead of
  // throwing; an empty path is always missing.
  return !path.empty() && std::filesystem::exists(path, error);
}

bool ReadFile(const std::filesystem::path& path, std::vector<char>* bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  // Reading up to end-of-file sets the fail bits, so only bad() marks a real read error.
  bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

// A 64 x 64 gold medal on a transparent ground, drawn here so that the demo
// needs no image file.
std::vector<char> DemoAchievementPng() {
  constexpr int kSize = 64;
  std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Distances are measured from pixel centres; pixels past radius 30 keep all-zero bytes,
      // those past 25 form the rim, and the shade falls from 1.0 at dy = -30 to 0.65 at dy = 30.
      const double dx = x + 0.5 - kSize / 2.0, dy = y + 0.5 - kSize / 2.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      if (r > 30) continue;
      uint8_t* p = &rgba[(y * kSize + x) * 4];
      const bool rim = r > 25;
      const double shade = 1.0 - 0.35 * (dy + 30) / 60;
      p[0] = static_cast<uint8_t>((rim ? 200 : 250) * shade);
      p[1] = static_cast<uint8_t>((rim ? 140 : 200) * shade);
      p[2] = static_cast<uint8_t>((rim ? 20 : 60) * shade);
      p[3] = 255;
    }
  }
  std::vector<uint8_t> png;
  std::string error;
  // If encoding fails the demo image is empty instead of failing the run.
  if (!EncodePng(kSize, kSize, rgba.data(), &png, &error)) return {};
  return std::vector<char>(png.begin(), png.end());
}

class VemoHost {
 public:
  VemoHost(const HostOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), out_(out), err_(err) {}

  int Run() {
    // Missing files give the usage exit code, a failed start gives 1, and later stages give 1
    // unless both the picture and a zero sub-process exit code came out.
    if (!Prepare()) return kUsageExitCode;
    if (!StartSession()) return 1;
    const bool pictured = OpenWindowAndTakePicture();
    const int exit_code = Finish();
    return pictured && exit_code == 0 ? 0 : 1;
  }

 private:
  // Everything the options name, found before anything starts.
  bool Prepare() {
    subprocess_ = options_.subprocess;
    if (subprocess_.empty()) {
      const std::filesystem::path beside = Beside("vemo-subprocess", true);
      // With no sub-process beside the executable, the path built into this build is tried.
      subprocess_ = Exists(beside) ? beside : std::filesystem::path(VEMO_SUBPROCESS_BUILD_PATH);
      if (!Exists(subprocess_)) {
        return Fail("no vemo-subprocess beside vemo-host ('" + beside.string() +
                    "') nor in this build; give --subprocess PATH");
      }
    }
    // An explicit --subprocess path is checked here as well.
    if (!Exists(subprocess_)) return Fail("no sub-process at '" + subprocess_.string() + "'");
    for (const auto& [id, file] : options_.achievements) {
      // Every named image is read before anything starts, so one unreadable file stops the run
      // early.
      if (!ReadFile(file, &images_[id])) return Fail("cannot read '" + file.string() + "'");
    }
    bindings_ = options_.bindings;
    url_ = options_.url;
    // An empty URL selects the demo page with its binding and image.
    return url_.empty() ? PrepareDemo() : true;
  }

  bool PrepareDemo() {
    const std::filesystem::path page = Beside("demo.html", false);
    if (!Exists(page)) return Fail("the demo page is missing: '" + page.string() + "'");
    url_ = FileUrl(std::filesystem::absolute(page));
    // A binding of the same name from the options is kept as given, sync or not.
    const bool bound = std::any_of(bindings_.begin(), bindings_.end(),
                                   [](const FunctionToBind& b) { return b.name == kDemoFunction; });
    if (!bound) bindings_.push_back({kDemoFunction, true});
    // An image given for id 1 takes precedence over the drawn medal.
    if (!images_.count(kDemoAchievementId)) images_[kDemoAchievementId] = DemoAchievementPng();
    return true;
  }

  bool Fail(const std::string& problem) {
    err_ << "vemo-host: " << problem << "\n";
    return false;
  }

  bool StartSession() {
    // Each host process gets its own home directory under the temp directory, and it is removed
    // both on a failed start and in Finish.
    home_dir_ = std::filesystem::temp_directory_path() /
                ("vemo-host-" + std::to_string(ipcbase::platform::CurrentProcessId()));
    std::error_code error;
    std::filesystem::create_directories(home_dir_, error);
    SessionOptions session_options;
    session_options.subprocess = subprocess_;
    session_options.home_dir = home_dir_;
    session_options.timeout_ms = kStartTimeoutMs;
    session_ = HostSession::Start(session_options);
    if (!session_) {
      RemoveHomeDir();
      return Fail("the sub-process did not start (see the log above)");
    }
    session_->SetJavascriptHandler(
        [this](const ViewHostMsg_OnJavascriptCallback_Params& call) { return Answer(call); });
    // Achievement image requests are answered synchronously from images_; returning false sends an
    // error reply.
    session_->channel().SetSyncHandler(
        ViewHostMsg_GetAchievementImage::ID,
        [this](const IPC::Message& request, IPC::Message* reply) {
          return AnswerAchievement(request, reply);
        });
    Print({"started",
           {{"pid", int64_t{session_->subprocess_pid()}},
            {"channel", session_->channel_id()},
            {"lifeline", int64_t{session_->lifeline_pid()}}}});
    return true;
  }

  // Render threads: reads only options_, which nothing changes.
  ViewHostMsg_OnJavascriptCallback_ReturnVal Answer(
      const ViewHostMsg_OnJavascriptCallback_Params& call) const {
    // A reply from the options wins; otherwise the argument is echoed back as a string, so
    // f("arg0") returns "arg0".
    auto it = options_.replies.find(ipcbase::UTF16ToUTF8(call.function_name));
    if (it != options_.replies.end()) return it->second;
    ViewHostMsg_OnJavascriptCallback_ReturnVal echo;
    echo.type = ViewHostMsg_OnJavascriptCallback_ReturnVal::TYPE_STRING;
    echo.string_value = call.argument;
    return echo;
  }

  bool AnswerAchievement(const IPC::Message& request, IPC::Message* reply) {
    ViewHostMsg_GetAchievementImage::SendParam p;
    // A request that cannot be read is printed as a plain message and refused.
    if (!ViewHostMsg_GetAchievementImage::Read(&request, &p)) {
      Print(DecodeHostMessage(request));
      return false;
    }
    const uint32_t id = std::get<0>(p);
    auto it = images_.find(id);
    HostEvent event{"achievement", {{"id", int64_t{id}}, {"found", it != images_.end()}}};
    if (it != images_.end()) event.fields.push_back({"bytes", static_cast<int64_t>(it->second.size())});
    Print(event);
    if (it == images_.end()) return false;  // an error reply: the page gets no image
    ViewHostMsg_GetAchievementImage::WriteReplyParams(reply, std::make_tuple(it->second));
    return true;
  }

  bool OpenWindowAndTakePicture() {
    surface_ = session_->CreateSurface(options_.width, options_.height);
    if (!surface_) return Fail("cannot create the surface");
    // The grid's order fixes which counter belongs to which tile, and its size is how many
    // counters are read later.
    const ViewMsg_Tile_Params grid = MakeTileGrid(options_.width, options_.height, options_.tile);
    tile_count_ = grid.tiles.size();
    HostChannel& channel = session_->channel();
    // CreateWindow goes first, then the bindings, then NavigateTo, so a sub-process handling
    // messages in order knows the window and its bindings when the page starts loading.
    bool sent = channel.Send(ViewMsg_CreateWindow(kRoutingId, options_.width, options_.height,
                                                  options_.scale, grid, surface_->name()));
    for (const FunctionToBind& binding : bindings_) {
      // With sent chained by &&, nothing more is sent after the first failure.
      sent = sent && channel.Send(ViewMsg_AddBindOnStartLoading(
                         kRoutingId, ipcbase::UTF8ToUTF16(binding.name), binding.sync));
    }
    sent = sent && channel.Send(ViewMsg_NavigateTo(kRoutingId, url_));
    if (!sent) return Fail("the sub-process's channel broke");
    Print({"navigate", {{"navigate", url_}}});
    SettleWatch watch;
    const char* reason = WaitForStillPage(&watch);
    // Input is sent only while the sub-process is still there, after either a still page or the
    // time limit.
    if (reason && !options_.inputs.empty()) {
      if (!SendInputs()) return Fail("the sub-process's channel broke");
      // Without the restart, the earlier still state could count as settled before the input's
      // repaint arrives.
      watch.Restart(NowMs());  // the input's paint has yet to come
      reason = WaitForStillPage(&watch);
    }
    if (!reason) return false;
    return WritePicture(reason);
  }

  // The --click and --type input, as the host's window would forward it.
  bool SendInputs() {
    constexpr uint64_t kMouseMove = 0x0200, kLeftDown = 0x0201, kLeftUp = 0x0202;
    constexpr uint64_t kChar = 0x0102, kLeftButtonFlag = 0x0001, kRepeatOnce = 1;
    HostChannel& channel = session_->channel();
    bool sent = true;
    for (const InputAction& input : options_.inputs) {
      if (input.kind == InputAction::Kind::kClick) {
        Print({"click", {{"x", int64_t{input.x}}, {"y", int64_t{input.y}}}});
        // The position packs y into the upper 16 bits and x into the lower ones: (10, 20) becomes
        // 20 << 16 | 10 = 1310730.
        const uint64_t position = static_cast<uint64_t>(input.y) << 16 | static_cast<uint64_t>(input.x);
        // Each click sends a move, a button down and a button up, all at the same position.
        sent = sent && channel.Send(ViewMsg_MouseMoved(kRoutingId, kMouseMove, 0, position)) &&
               channel.Send(ViewMsg_MouseButton(kRoutingId, kLeftDown, kLeftButtonFlag, position)) &&
               channel.Send(ViewMsg_MouseButton(kRoutingId, kLeftUp, 0, position));
        continue;
      }
      Print({"type", {{"type", input.text}}});
      // One character message per UTF-16 unit, as Windows sends WM_CHAR.
      for (char16_t unit : ipcbase::UTF8ToUTF16(input.text)) {
        // A character outside the Basic Multilingual Plane is two UTF-16 units and so sends two
        // messages.
        sent = sent && channel.Send(ViewMsg_KeyEvent(kRoutingId, kChar, unit, kRepeatOnce, 0));
      }
    }
    return sent;
  }

  // "still" or "time limit"; null when the sub-process went away.
  const char* WaitForStillPage(SettleWatch* watch) {
    // The limit restarts on each call, so the wait after input gets the full time again; 2.5
    // seconds gives 2500 ms.
    const int64_t deadline = NowMs() + static_cast<int64_t>(options_.seconds * 1000);
    for (;;) {
      const int64_t now = NowMs();
      // Settling is checked before the deadline, so a page that becomes still exactly at the
      // deadline is reported as "still".
      if (watch->Settled(now)) return "still";
      if (now >= deadline) return "time limit";
      std::unique_ptr<IPC::Message> message;
      const HostChannel::ReadResult result =
          session_->channel().Next(std::min(kPollMs, deadline - now), &message);
      if (result == HostChannel::ReadResult::kMessage) {
        OnMessage(*message, watch);
      } else if (result != HostChannel::ReadResult::kTimeout) {
        Print({"channel-closed", {}});
        return nullptr;
      }
      PrintRenderEvents();
      // The counters are read after every poll, whether it brought a message or timed out, each
      // time with a fresh time.
      watch->OnCounters(surface_->ReadCounters(tile_count_), NowMs());
    }
  }

  void OnMessage(const IPC::Message& message, SettleWatch* watch) {
    PrintRenderEvents();  // what the render threads saw first is printed first
    Print(DecodeHostMessage(message));
    // The refusal goes out before the watch is updated, so the sub-process waits as little as
    // possible.
    RefuseUnhandledRequest(message);
    ViewHostMsg_OnLoadingStateChanged::Param loading;
    ViewHostMsg_OnAddressBarChanged::Param address;
    if (message.type() == ViewHostMsg_OnLoadingStateChanged::ID &&
        ViewHostMsg_OnLoadingStateChanged::Read(&message, &loading)) {
      watch->OnLoading(std::get<0>(loading), NowMs());
    } else if (message.type() == ViewHostMsg_OnAddressBarChanged::ID &&
               ViewHostMsg_OnAddressBarChanged::Read(&message, &address)) {
      watch->OnAddress(std::get<0>(address));
    }
  }

  // A synchronous request that no handler answered (one this host does not
  // know) gets an error reply: the sub-process must never wait for nothing.
  void RefuseUnhandledRequest(const IPC::Message& message) {
    if (message.is_sync()) session_->channel().SendErrorReply(message);
  }

  bool WritePicture(const char* reason) {
    // The counters first: the pixels read after them are at least as new.
    const std::vector<uint16_t> counters = surface_->ReadCounters(tile_count_);
    Print({"painted",
           {{"painted", static_cast<int64_t>(CountPainted(counters))},
            {"tiles", static_cast<int64_t>(tile_count_)},
            {"tile_size", int64_t{options_.tile}},
            {"after", std::string(reason)}}});
    std::string error;
    if (!WriteSurfacePng(options_.out, options_.width, options_.height, surface_->pixels(),
                         &error)) {
      return Fail(error);
    }
    Print({"png",
           {{"png", options_.out.string()},
            {"width", int64_t{options_.width}},
            {"height", int64_t{options_.height}}}});
    return true;
  }

  // Destroys the window, ends the lifeline and waits for the sub-process;
  // its exit code.
  int Finish() {
    HostChannel& channel = session_->channel();
    // The send result is not checked; the shutdown goes on either way.
    channel.Send(ViewMsg_DestroyWindow(kRoutingId));
    session_->EndLifeline();
    const int64_t deadline = NowMs() + kExitTimeoutMs;
    // Events until the sub-process closes its end.
    for (int64_t now = NowMs(); now < deadline; now = NowMs()) {
      std::unique_ptr<IPC::Message> message;
      const HostChannel::ReadResult result = channel.Next(std::min(kPollMs, deadline - now), &message);
      PrintRenderEvents();
      if (result == HostChannel::ReadResult::kMessage) {
        Print(DecodeHostMessage(*message));
        RefuseUnhandledRequest(*message);
      }
      if (result == HostChannel::ReadResult::kClosed || result == HostChannel::ReadResult::kError) {
        break;
      }
      PrintRenderEvents();
    }
    // The exit wait gets whatever time is left, or 0 once the deadline has passed; a negative code
    // is reported as a timeout.
    const int code = session_->WaitForExit(std::max<int64_t>(deadline - NowMs(), 0));
    PrintRenderEvents();
    Print({"exit", {{"exit", int64_t{code}}, {"timed_out", code < 0}}});
    // The session goes before the surface and the home directory are removed.
    session_.reset();  // stops the render threads; kills what did not exit
    surface_.reset();
    RemoveHomeDir();
    return code;
  }

  void PrintRenderEvents() {
    RenderEvent event;
    while (session_->NextRenderEvent(0, &event)) Print(DecodeRenderEvent(event));
  }

  void RemoveHomeDir() {
    std::error_code error;
    std::filesystem::remove_all(home_dir_, error);
  }

  void Print(const HostEvent& event) {
    // std::endl flushes each event, so the output follows the run as it happens.
    out_ << (options_.json ? FormatJson(event) : FormatText(event)) << std::endl;
  }

  // A reference, so the caller's options must outlive Run; RunVemoHost keeps them alive for the
  // whole call.
  const HostOptions& options_;
  std::ostream& out_;
  std::ostream& err_;
  std::filesystem::path subprocess_;
  std::string url_;
  std::vector<FunctionToBind> bindings_;
  // Image bytes by achievement id, filled in Prepare and read by the achievement handler.
  std::map<uint32_t, std::vector<char>> images_;
  std::filesystem::path home_dir_;
  std::unique_ptr<HostSession> session_;
  std::unique_ptr<Surface> surface_;
  // How many counters are read, one per tile of the grid sent in CreateWindow.
  size_t tile_count_ = 0;
};

}  // namespace

int RunVemoHost(const HostOptions& options, std::ostream& out, std::ostream& err) {
  // The host object lives only for this one Run.
  return VemoHost(options, out, err).Run();
}

}  // namespace host
