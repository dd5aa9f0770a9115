// vemo-subprocess end to end, host to pixels: the host sends a mouse move
// over the pipe, the sub-process dispatches it on its pump loop, the engine
// repaints, the paint is composited into the host's mapping and the tile's
// counter moves. Measured from the host's send to the moment it sees that
// counter move (with the page's new colour in place), over 100 moves on an
// overlay-like page (a small spinner animation elsewhere on the page).
//
// Reported:
//   move_to_counter_p50_ms, move_to_counter_p99_ms
//   samples         moves whose repaint arrived (of 100)
// Compare with engine_bench's input_p50_ms / input_p99_ms (the engine layer
// alone: SendMouseMoveEvent to OnPaint): the difference is our own path
// (pipe, dispatch, the 10 ms pump loop, composite, counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/host_session.h"
#include "host/surface.h"
#include "protocol/view_messages.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint32_t kRoutingId = 1;

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

// Reads (and drops) what the sub-process has sent, without waiting.
void Drain(host::HostChannel& channel) {
  std::unique_ptr<IPC::Message> message;
  while (channel.Next(0, &message) == host::HostChannel::ReadResult::kMessage) {
  }
}

template <typename Predicate>
bool SpinUntil(Predicate done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > end) return false;
    // Polls every 0.2 ms: a spinning host would take a core from the engine
    // on a small machine and measure its own interference.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

void BM_MoveToCounter(benchmark::State& state) {
  const int width = 1280, height = 720, tile = 64;
  host::SessionOptions options;
  options.subprocess = VEMO_SUBPROCESS;
  auto session = host::HostSession::Start(options);
  if (!session) {
    state.SkipWithError("the sub-process did not start");
    return;
  }
  auto surface = session->CreateSurface(width, height);
  const ViewMsg_Tile_Params tiles = host::MakeTileGrid(width, height, tile);
  host::HostChannel& channel = session->channel();
  channel.Send(ViewMsg_CreateWindow(kRoutingId, width, height, 1.0f, tiles, surface->name()));
  channel.Send(ViewMsg_NavigateTo(kRoutingId,
                                  "file://" + std::string(VEMO_E2E_PAGES) + "/bench_small.html"));
  // The marker (16x16 at the top left, in tile 0) shows once the page has
  // painted.
  auto marker = [&] { return surface->ReadCounters(1)[0] != 0 && surface->PixelAt(4, 4) != 0; };
  if (!SpinUntil([&] {
        Drain(channel);
        return marker();
      },
                 std::chrono::seconds(30))) {
    state.SkipWithError("the page never painted");
    return;
  }
  std::vector<double> latencies;
  for (auto _ : state) {
    latencies.clear();
    for (int i = 0; i < 100; ++i) {
      const int x = 100 + i;
      // The page paints the marker white for odd x, red for even x.
      const uint32_t want = (x % 2) ? 0xFFFFFFFFu : 0xFFFF0000u;
      Drain(channel);
      const uint16_t before = surface->ReadCounters(1)[0];
      const auto sent = Clock::now();
      channel.Send(ViewMsg_MouseMoved(kRoutingId, 0x200, 0, static_cast<uint64_t>((300 << 16) | x)));
      const bool seen = SpinUntil(
          [&] { return surface->ReadCounters(1)[0] != before && surface->PixelAt(4, 4) == want; },
          std::chrono::seconds(5));
      if (seen) {
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      }
    }
  }
  state.counters["move_to_counter_p50_ms"] = Percentile(latencies, 0.50);
  state.counters["move_to_counter_p99_ms"] = Percentile(latencies, 0.99);
  state.counters["samples"] = static_cast<double>(latencies.size());
  channel.Send(ViewMsg_DestroyWindow(kRoutingId));
  session->EndLifeline();
  session->WaitForExit(15000);
}

BENCHMARK(BM_MoveToCounter)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
