// The JavaScript bridge of vemo-subprocess end to end: a page calling a
// function the host bound, and what binding costs a page load. The real
// sub-process and headless engine, driven through host::HostSession.
//
// BM_ChannelSyncRoundTrip: the bare round trip of the channel layer, a
//   small synchronous request from a SyncChannel in this process to a host
//   child process and its reply over a real pipe (as channel_bench measures
//   it), 1000 times. p50_us, p99_us.
//
// BM_SyncJavascriptCall: the page tests/e2e/pages/subprocess/
//   bridge_bench.html, told by ViewMsg_ExecuteJavascript, calls the bound
//   synchronous function vemoBenchSync 1000 times (after 10 untimed),
//   timing each call with performance.now(): page to engine, to the render
//   child, over its channel to this host (whose handler echoes the
//   argument), and back. The page checks every answer and reports through
//   its title.
//     sync_call_p50_ms, sync_call_p99_ms, sync_call_mean_ms, sync_call_max_ms
//     host_ms_per_call  the host's clock, ExecuteJavascript to the title over
//                       all 1010 calls: a check on the page's coarse clock
//     pipe_p50_ms, pipe_p99_ms  BM_ChannelSyncRoundTrip's, in ms
//     ratio_p50, ratio_p99      call / pipe: what the bridge adds to the
//                               one channel round trip it contains
//     wrong_answers (must be 0), host_answers (must be 1010)
//   Goal: sync_call_p50_ms <= 2.
//
// BM_LoadCost: navigate-to-load of a small page (the same page): from the
//   host's ViewMsg_NavigateTo until the title its load handler sets arrives,
//   20 loads (after a first one that also starts the render child) in each
//   of two windows open together, each in its own sub-process: one with no
//   bound function, one with two (vemoBenchSync synchronous, vemoBenchAsync
//   asynchronous). The loads alternate between the windows, so a drift of
//   the machine's load falls on both. The page titles itself with how many
//   of the two functions it sees; that is checked (0 / 2).
//     load_ms_unbound, load_ms_bound (means), load_ms_difference (bound -
//     unbound: the cost of binding), load_p50_ms_unbound, load_p50_ms_bound
//
// performance.now() in an ordinary page ticks in 0.1 ms steps (the engine
// coarsens it), so the call figures are good to about 0.1 ms.
//
//   build/bench/bridge_bench
//   build/bench/bridge_bench --benchmark_filter=LoadCost
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/channel_peer.h"
#include "host/host_session.h"
#include "host/surface.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/utf_string_conversions.h"
#include "protocol/view_messages.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::Percentile;

constexpr uint32_t kRoutingId = 1;
constexpr int kWidth = 320, kHeight = 256, kTile = 64;
constexpr int kCalls = 1000;
constexpr int kUntimedCalls = 10;  // the page's warm-up
constexpr int kLoads = 20;
constexpr int64_t kLoadDeadlineMs = 30000;
// 1010 calls that may each be slow on a busy machine.
constexpr int64_t kCallsDeadlineMs = 300000;
constexpr char16_t kSyncFunction[] = u"vemoBenchSync";
constexpr char16_t kAsyncFunction[] = u"vemoBenchAsync";

std::string PageUrl(const std::string& query) {
  return "file://" + std::string(VEMO_E2E_PAGES) + "/subprocess/bridge_bench.html?" + query;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Mean(const std::vector<double>& values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? 0 : sum / static_cast<double>(values.size());
}

// What one benchmark leaves for the ones after it and for the summary.
struct Figures {
  double pipe_p50_ms = 0, pipe_p99_ms = 0;
  double call_p50_ms = 0, call_p99_ms = 0;
  double load_unbound_ms = 0, load_bound_ms = 0;
};
Figures g_figures;
bench::ChannelPeer* g_peer = nullptr;

// One sub-process with one window on the bench page. Main thread only.
class BenchWindow {
 public:
  ~BenchWindow() { Close(); }

  // Starts the sub-process, creates the window, binds the bench's two
  // functions when asked, and loads the page once. Empty on success, else
  // what went wrong.
  std::string Open(bool with_bindings) {
    host::SessionOptions options;
    options.subprocess = VEMO_SUBPROCESS;
    session_ = host::HostSession::Start(options);
    if (!session_) return "the sub-process did not start";
    surface_ = session_->CreateSurface(kWidth, kHeight);
    if (!surface_) return "cannot create the surface";
    const ViewMsg_Tile_Params tiles = host::MakeTileGrid(kWidth, kHeight, kTile);
    bool sent = channel().Send(
        ViewMsg_CreateWindow(kRoutingId, kWidth, kHeight, 1.0f, tiles, surface_->name()));
    if (with_bindings) {
      sent = sent &&
             channel().Send(ViewMsg_AddBindOnStartLoading(kRoutingId, kSyncFunction, true)) &&
             channel().Send(ViewMsg_AddBindOnStartLoading(kRoutingId, kAsyncFunction, false));
    }
    if (!sent) return "the sub-process's channel broke";
    double ms = 0;
    int bound = 0;
    return Load("first", &ms, &bound) ? "" : "the first load never finished";
  }

  // Navigates to the page with `query` and waits for its load handler's
  // title: the time that took and how many bench functions the page saw.
  bool Load(const std::string& query, double* ms, int* bound) {
    const auto start = Clock::now();
    if (!channel().Send(ViewMsg_NavigateTo(kRoutingId, PageUrl(query)))) return false;
    std::string title;
    if (!WaitForTitle("loaded " + query + " ", kLoadDeadlineMs, &title)) return false;
    *ms = Ms(Clock::now() - start);
    return std::sscanf(title.c_str(), "loaded %*s bound %d", bound) == 1;
  }

  // Reads window messages until a title that starts with `prefix` (then in
  // *title); false when none came within deadline_ms. Synchronous requests
  // that the session does not answer itself get an error reply, so the
  // sub-process never waits on this bench.
  bool WaitForTitle(const std::string& prefix, int64_t deadline_ms, std::string* title) {
    const auto end = Clock::now() + std::chrono::milliseconds(deadline_ms);
    for (auto now = Clock::now(); now < end; now = Clock::now()) {
      const int64_t left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
      std::unique_ptr<IPC::Message> message;
      const auto result = channel().Next(std::max<int64_t>(left, 1), &message);
      if (result == host::HostChannel::ReadResult::kTimeout) continue;
      if (result != host::HostChannel::ReadResult::kMessage) return false;
      if (message->is_sync()) channel().SendErrorReply(*message);
      ViewHostMsg_OnTitleChanged::Param p;
      if (message->type() != ViewHostMsg_OnTitleChanged::ID ||
          !ViewHostMsg_OnTitleChanged::Read(message.get(), &p)) {
        continue;
      }
      *title = ipcbase::UTF16ToUTF8(std::get<0>(p));
      if (title->rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  // Synchronous JavaScript calls the session has answered, read from the
  // render channels' events until `want` have been seen or none came
  // within timeout_ms.
  int CountAnsweredCalls(int want, int64_t timeout_ms) {
    host::RenderEvent event;
    while (answered_ < want && session_->NextRenderEvent(timeout_ms, &event)) {
      if (event.kind == host::RenderEvent::Kind::kMessage && event.answer) ++answered_;
    }
    return answered_;
  }

  void Close() {
    if (!session_) return;
    channel().Send(ViewMsg_DestroyWindow(kRoutingId));
    session_->EndLifeline();
    session_->WaitForExit(15000);
    session_.reset();
  }

  host::HostChannel& channel() { return session_->channel(); }

 private:
  std::unique_ptr<host::HostSession> session_;
  std::unique_ptr<host::Surface> surface_;
  int answered_ = 0;
};

void BM_ChannelSyncRoundTrip(benchmark::State& state) {
  std::vector<double> us;
  for (auto _ : state) {
    double round_trip = 0;
    if (!bench::TimeSyncRoundTrip(g_peer->channel(), &round_trip)) {
      state.SkipWithError("sync send failed");
      return;
    }
    us.push_back(round_trip);
  }
  state.counters["p50_us"] = Percentile(us, 0.50);
  state.counters["p99_us"] = Percentile(us, 0.99);
  g_figures.pipe_p50_ms = Percentile(us, 0.50) / 1000;
  g_figures.pipe_p99_ms = Percentile(us, 0.99) / 1000;
}

void BM_SyncJavascriptCall(benchmark::State& state) {
  BenchWindow window;
  const std::string error = window.Open(true);
  if (!error.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::u16string script = u"runCalls(" + ipcbase::UTF8ToUTF16(std::to_string(kCalls)) + u")";
  std::string title;
  double host_ms = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!window.channel().Send(ViewMsg_ExecuteJavascript(kRoutingId, script)) ||
        !window.WaitForTitle("calls ", kCallsDeadlineMs, &title)) {
      const int answered = window.CountAnsweredCalls(kCalls + kUntimedCalls, 0);
      const std::string what = "the page never reported its calls; the host answered " +
                               std::to_string(answered) + " of them";
      state.SkipWithError(what.c_str());
      return;
    }
    host_ms = Ms(Clock::now() - start);
  }
  int calls = 0, wrong = 0;
  double p50 = 0, p99 = 0, mean = 0, max = 0;
  if (std::sscanf(title.c_str(), "calls %d p50 %lf p99 %lf mean %lf max %lf wrong %d", &calls,
                  &p50, &p99, &mean, &max, &wrong) != 6) {
    const std::string what = "the page reported \"" + title + "\"";
    state.SkipWithError(what.c_str());
    return;
  }
  if (wrong > 0) std::fprintf(stderr, "bridge_bench: wrong answers: %s\n", title.c_str());
  g_figures.call_p50_ms = p50;
  g_figures.call_p99_ms = p99;
  state.counters["sync_call_p50_ms"] = p50;
  state.counters["sync_call_p99_ms"] = p99;
  state.counters["sync_call_mean_ms"] = mean;
  state.counters["sync_call_max_ms"] = max;
  // The host's view: from ExecuteJavascript to the page's title, per call
  // (timed or not), so a little above the page's mean.
  state.counters["host_ms_per_call"] = host_ms / (kCalls + kUntimedCalls);
  state.counters["wrong_answers"] = wrong;
  state.counters["host_answers"] = window.CountAnsweredCalls(kCalls + kUntimedCalls, 5000);
  if (g_figures.pipe_p50_ms > 0) {
    state.counters["pipe_p50_ms"] = g_figures.pipe_p50_ms;
    state.counters["pipe_p99_ms"] = g_figures.pipe_p99_ms;
    state.counters["ratio_p50"] = p50 / g_figures.pipe_p50_ms;
    state.counters["ratio_p99"] = p99 / g_figures.pipe_p99_ms;
  }
}

// Loads the page kLoads times in each of two windows (sub-processes of
// their own, open together): one with no bound function, one with the
// bench's two. The loads alternate between the windows, and which one goes
// first alternates too, so that a drift of the machine's load falls on both.
void BM_LoadCost(benchmark::State& state) {
  BenchWindow windows[2];  // [0] unbound, [1] bound
  for (int bound = 0; bound < 2; ++bound) {
    const std::string error = windows[bound].Open(bound == 1);
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  std::vector<double> ms[2];
  for (auto _ : state) {
    for (int i = 0; i < 2 * kLoads; ++i) {
      // One load per window in each pair; odd pairs start with the bound one.
      const int which = (i % 2) ^ (i / 2 % 2);
      double load_ms = 0;
      int seen = -1;
      if (!windows[which].Load(std::to_string(i), &load_ms, &seen)) {
        state.SkipWithError("a load never finished");
        return;
      }
      const int want = which == 1 ? 2 : 0;
      if (seen != want) {
        const std::string what = "the page saw " + std::to_string(seen) +
                                 " bound functions, not " + std::to_string(want);
        state.SkipWithError(what.c_str());
        return;
      }
      ms[which].push_back(load_ms);
    }
  }
  g_figures.load_unbound_ms = Mean(ms[0]);
  g_figures.load_bound_ms = Mean(ms[1]);
  state.counters["load_ms_unbound"] = g_figures.load_unbound_ms;
  state.counters["load_ms_bound"] = g_figures.load_bound_ms;
  state.counters["load_ms_difference"] = g_figures.load_bound_ms - g_figures.load_unbound_ms;
  state.counters["load_p50_ms_unbound"] = Percentile(ms[0], 0.50);
  state.counters["load_p50_ms_bound"] = Percentile(ms[1], 0.50);
}

BENCHMARK(BM_ChannelSyncRoundTrip)
    ->Iterations(kCalls)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();
BENCHMARK(BM_SyncJavascriptCall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadCost)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void PrintSummary() {
  const Figures& f = g_figures;
  std::printf("\nsynchronous JavaScript call, page to host and back (goal: p50 <= 2 ms)\n");
  std::printf("  p50 %.3f ms, p99 %.3f ms;  bare channel round trip p50 %.3f ms, p99 %.3f ms\n",
              f.call_p50_ms, f.call_p99_ms, f.pipe_p50_ms, f.pipe_p99_ms);
  if (f.pipe_p50_ms > 0 && f.pipe_p99_ms > 0) {
    std::printf("  call / channel: p50 %.1fx, p99 %.1fx\n", f.call_p50_ms / f.pipe_p50_ms,
                f.call_p99_ms / f.pipe_p99_ms);
  }
  std::printf("page load, navigate to load handler (mean of %d)\n", kLoads);
  std::printf("  unbound %.2f ms, bound (1 sync + 1 async) %.2f ms, difference %.2f ms\n",
              f.load_unbound_ms, f.load_bound_ms, f.load_bound_ms - f.load_unbound_ms);
}

}  // namespace

int main(int argc, char** argv) {
  if (bench::IsChannelHostRole(argc, argv)) return bench::RunChannelHost(argv[2], argv[3]);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  bench::ChannelPeer peer;
  if (!peer.Start("bridge_bench_" + std::to_string(ipcbase::platform::CurrentProcessId()))) {
    std::fprintf(stderr, "bridge_bench: cannot start the channel host process\n");
    peer.Stop();
    return 1;
  }
  g_peer = &peer;
  benchmark::RunSpecifiedBenchmarks();
  PrintSummary();
  g_peer = nullptr;
  peer.Stop();
  benchmark::Shutdown();
  return 0;
}
