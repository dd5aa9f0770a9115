// Helpers shared by the end-to-end tests of vemo-subprocess.
#ifndef TESTS_E2E_SUBPROCESS_SUPPORT_H_
#define TESTS_E2E_SUBPROCESS_SUPPORT_H_

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ipc/base/platform/process.h"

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

}  // namespace e2e

#endif  // TESTS_E2E_SUBPROCESS_SUPPORT_H_
