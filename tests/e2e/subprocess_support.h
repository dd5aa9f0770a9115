// Helpers shared by the end-to-end tests of vemo-subprocess.
#ifndef TESTS_E2E_SUBPROCESS_SUPPORT_H_
#define TESTS_E2E_SUBPROCESS_SUPPORT_H_

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/host_channel.h"
#include "host/surface.h"
#include "ipc/base/platform/process.h"
#include "protocol/view_messages.h"

namespace e2e {

// A page of tests/e2e/pages/subprocess as a file:// address.
inline std::string PageUrl(const std::string& name) {
  return "file://" + std::string(VEMO_E2E_PAGES) + "/subprocess/" + name;
}

// BGRA bytes of an opaque colour written #rrggbb, as Surface::PixelAt packs them.
inline uint32_t Opaque(uint32_t rgb) {
  uint32_t r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
  return b | (g << 8) | (r << 16) | 0xff000000u;
}

// An empty directory of this test process's own under the temporary directory.
inline std::filesystem::path FreshDir(const std::string& what) {
  auto dir = std::filesystem::temp_directory_path() /
             ("vemo-e2e-" + what + "-" + std::to_string(ipcbase::platform::CurrentProcessId()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Whether any process still runs with `needle` in its command line.
inline bool AnyProcessMentions(const std::string& needle) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    if (ReadFile(entry.path() / "cmdline").find(needle) != std::string::npos) return true;
  }
  return false;
}

// How long a test waits for what it expects of the sub-process.
inline constexpr int64_t kSubprocessDeadlineMs = 30000;

// Reads window messages until one of `type` that `accept` takes (null when
// none came in time); the types of all messages read go to `seen`.
inline std::unique_ptr<IPC::Message> NextOfType(
    host::HostChannel& channel, uint32_t type,
    const std::function<bool(const IPC::Message&)>& accept = nullptr,
    std::vector<uint32_t>* seen = nullptr) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kSubprocessDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    std::unique_ptr<IPC::Message> message;
    if (channel.Next(200, &message) != host::HostChannel::ReadResult::kMessage) continue;
    if (seen) seen->push_back(message->type());
    if (message->type() == type && (!accept || accept(*message))) return message;
  }
  return nullptr;
}

inline bool IsTitle(const IPC::Message& message, const std::u16string& title) {
  ViewHostMsg_OnTitleChanged::Param p;
  return message.type() == ViewHostMsg_OnTitleChanged::ID &&
         ViewHostMsg_OnTitleChanged::Read(&message, &p) && std::get<0>(p) == title;
}

// Waits, serving the channel meanwhile, until the surface's pixel is `bgra`
// (read after the first `tile_count` counters, so at least as new as they).
inline bool PixelBecomes(host::HostChannel& channel, const host::Surface& surface,
                         size_t tile_count, int x, int y, uint32_t bgra) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kSubprocessDeadlineMs);
  while (std::chrono::steady_clock::now() < deadline) {
    surface.ReadCounters(tile_count);
    if (surface.PixelAt(x, y) == bgra) return true;
    std::unique_ptr<IPC::Message> message;
    channel.Next(20, &message);
  }
  return false;
}

}  // namespace e2e

#endif  // TESTS_E2E_SUBPROCESS_SUPPORT_H_
