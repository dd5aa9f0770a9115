// The paint path: composite of engine paints into the host's shared mapping
// (pixel copies plus the tile-counter pass), beside a plain memcpy of the
// same bytes.
//
//   full frame:   one 1920x1080 dirty rectangle (8 MiB of pixels)
//   small rects:  10 dirty rectangles of 64x32 spread over the view (80 KiB)
//
// The view is tiled as a host does it for 1920x1080 in 16x16 tiles,
// 120 x 68 = 8160 tiles, in a real shared mapping (32768 bytes of counters
// + the pixels). The memcpy baselines copy the same number of bytes, in one
// block, from the same frame into the same mapping. After the runs each
// composite time is printed as a multiple of its baseline (goal for the full
// frame: at most 1.3x).
//
//   build/bench/paint_bench [--benchmark_repetitions=5] [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "browser/paint_surface.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/platform/shared_memory.h"
#include "ipc/base/utf_string_conversions.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kTile = 16;

std::vector<TileRect> FullHdTiles() {
  std::vector<TileRect> tiles;
  for (int y = 0; y < kHeight; y += kTile) {
    for (int x = 0; x < kWidth; x += kTile) tiles.push_back(TileRect{x, y, kTile, kTile});
  }
  return tiles;  // 120 x 68 = 8160 (the last row reaches past the view)
}

// The host's mapping, the surface attached to it, and one painted frame.
struct Setup {
  Setup() : frame(size_t(kWidth) * kHeight * 4) {
    const std::string name =
        "vemo_paint_bench_" + std::to_string(ipcbase::platform::CurrentProcessId());
    host = ipcbase::platform::SharedMemoryRegion::Create(
        ipcbase::UTF8ToUTF16(name), vemo::PaintSurface::MappingBytes(kWidth, kHeight));
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31);
    ok = host && surface.Attach(name, kWidth, kHeight, FullHdTiles());
  }
  uint8_t* host_pixels() const {
    return static_cast<uint8_t*>(host->memory()) + vemo::PaintSurface::kCounterAreaBytes;
  }

  std::unique_ptr<ipcbase::platform::SharedMemoryRegion> host;
  vemo::PaintSurface surface;
  std::vector<uint8_t> frame;
  bool ok = false;
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

CefRenderHandler::RectList SmallRects() {
  CefRenderHandler::RectList rects;
  for (int i = 0; i < 10; ++i) rects.push_back(CefRect(37 + i * 181, 23 + i * 103, 64, 32));
  return rects;
}

size_t BytesOf(const CefRenderHandler::RectList& rects) {
  size_t bytes = 0;
  for (const CefRect& r : rects) bytes += size_t(r.width) * r.height * 4;
  return bytes;
}

void SetCounters(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  state.counters["bytes"] = static_cast<double>(bytes);
}

void Composite(benchmark::State& state, const CefRenderHandler::RectList& rects) {
  Setup& s = Shared();
  if (!s.ok) {
    state.SkipWithError("no shared mapping");
    return;
  }
  for (auto _ : state) {
    s.surface.OnPaint(PET_VIEW, rects, s.frame.data(), kWidth, kHeight);
    benchmark::ClobberMemory();
  }
  SetCounters(state, BytesOf(rects));
  state.counters["tiles"] = static_cast<double>(s.surface.tiles().size());
}

void Memcpy(benchmark::State& state, size_t bytes) {
  Setup& s = Shared();
  if (!s.ok) {
    state.SkipWithError("no shared mapping");
    return;
  }
  for (auto _ : state) {
    std::memcpy(s.host_pixels(), s.frame.data(), bytes);
    benchmark::ClobberMemory();
  }
  SetCounters(state, bytes);
}

void BM_FullFrame_Composite(benchmark::State& state) {
  Composite(state, {CefRect(0, 0, kWidth, kHeight)});
}
void BM_FullFrame_Memcpy(benchmark::State& state) { Memcpy(state, size_t(kWidth) * kHeight * 4); }
void BM_SmallRects_Composite(benchmark::State& state) { Composite(state, SmallRects()); }
void BM_SmallRects_Memcpy(benchmark::State& state) { Memcpy(state, BytesOf(SmallRects())); }

BENCHMARK(BM_FullFrame_Composite);
BENCHMARK(BM_FullFrame_Memcpy);
BENCHMARK(BM_SmallRects_Composite);
BENCHMARK(BM_SmallRects_Memcpy);


}  // namespace

int main(int argc, char** argv) {
  return RunWithRatios(argc, argv, "Composite CPU time as a multiple of memcpy of the same bytes:",
                       {"BM_FullFrame", "BM_SmallRects"}, {"_Composite"});
}
