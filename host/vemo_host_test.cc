// vemo-host's whole run, in-process, against the stand-in sub-process
// (test/fake_subprocess.cc), which paints every pixel BGRA 20 40 80 ff.
#include "host/vemo_host.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ipc/base/platform/process.h"

namespace host {
namespace {

// Splits on newlines with getline, so a trailing newline adds no empty last element and each line
// comes without its '\n'; empty text gives an empty vector.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Compares whole lines exactly; checks that need only part of a line use find on the full output
// instead.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// libpng's simplified API converts whatever the file holds to 8-bit RGBA, so the pixel checks can
// compare bytes directly; an empty result means the file could not be read, and width and height
// are then left untouched.
std::vector<uint8_t> ReadPngRgba(const std::filesystem::path& path, int* width, int* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.string().c_str())) return {};
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE follows the format set just above, so it is width × height × 4: for 130 by 70,
  // 36400 bytes.
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  // Null background and zero row stride: libpng packs the rows tightly, one after another.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return rgba;
}

class VemoHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test starts from the build's HOST_FAKE_SUBPROCESS; some replace it.
    options_.subprocess = HOST_FAKE_SUBPROCESS;
    // The process id in the name keeps concurrent runs of this binary from sharing one PNG;
    // TearDown removes it whether or not a run wrote it.
    options_.out = std::filesystem::temp_directory_path() /
                   ("vemo_host_test_" + std::to_string(ipcbase::platform::CurrentProcessId()) +
                    ".png");
    // An upper bound only: the tests expect timed_out=false, so reaching it would show as a
    // failure.
    options_.seconds = 30;  // the page settles long before
  }
  void TearDown() override { std::filesystem::remove(options_.out); }

  // Each call appends to out_ and err_; a test that runs twice clears what it needs itself.
  int Run() { return RunVemoHost(options_, out_, err_); }

  HostOptions options_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(VemoHostTest, ShowsThePagePrintsItsEventsAndWritesItsPicture) {
  options_.url = "https://example.org/";
  options_.width = 130;
  options_.height = 70;
  options_.bindings = {{"f", true}, {"g", false}};
  std::string error;
  // The dereference assumes the reply parses; the page's call to "f" should then print sync=true
  // answer="pong".
  options_.replies["f"] = *ParseReplyValue("string:pong", &error);
  // Removed right after Run, before any ASSERT can end the test early and leave it behind.
  const std::filesystem::path medal = options_.out.string() + ".medal";
  { std::ofstream(medal, std::ios::binary) << "12345"; }
  options_.achievements[7] = medal;
  const int code = Run();
  std::filesystem::remove(medal);
  ASSERT_EQ(code, 0) << err_.str();
  const std::vector<std::string> lines = Lines(out_.str());
  // 130 by 70 in 64-pixel tiles needs 3 columns and 2 rows, hence 6 tiles.
  for (const char* expected : {
           "navigate: \"https://example.org/\"",
           "window-created: routing_id=1",
           "loading: true",
           "address: \"https://example.org/\"",
           "title: \"fake page\"",
           "title: \"answer: pong\"",
           "achievement: id=7 found=true bytes=5",
           "title: \"image 7: 5 bytes\"",
           "title: \"host channel call: refused\"",
           "loading: false",
           "painted: 6 tiles=6 tile_size=64 after=\"still\"",
           "exit: 0 timed_out=false",
       }) {
    EXPECT_TRUE(Contains(lines, expected)) << expected << "\nin:\n" << out_.str();
  }
  // rfind at position 0 is a starts-with check, since the pid differs on every run.
  EXPECT_EQ(lines.front().rfind("started: pid=", 0), 0u);
  EXPECT_NE(out_.str().find("js-call: function=\"f\" argument=\"hello\" channel=\""),
            std::string::npos);
  EXPECT_NE(out_.str().find("sync=true answer=\"pong\""), std::string::npos);
  EXPECT_NE(out_.str().find("png: \"" + options_.out.string() + "\" width=130 height=70"),
            std::string::npos);

  int width = 0, height = 0;
  const std::vector<uint8_t> rgba = ReadPngRgba(options_.out, &width, &height);
  // 36400 bytes confirms the PNG has the requested size before any pixel is read.
  ASSERT_EQ(rgba.size(), 130u * 70 * 4);
  EXPECT_EQ(width, 130);
  EXPECT_EQ(height, 70);
  // The sub-process paints BGRA 20 40 80 ff, so in RGBA red must be 0x80 and blue 0x20, which
  // checks that the host swaps the channels; ASSERT stops at the first bad pixel instead of
  // reporting thousands.
  for (size_t i = 0; i < rgba.size(); i += 4) {
    ASSERT_EQ(rgba[i], 0x80);
    ASSERT_EQ(rgba[i + 1], 0x40);
    ASSERT_EQ(rgba[i + 2], 0x20);
    ASSERT_EQ(rgba[i + 3], 0xff);
  }
}

// No url is set, so the host navigates to its demo page.
TEST_F(VemoHostTest, TheDemoPageWithJsonLines) {
  options_.json = true;
  options_.width = 64;
  options_.height = 64;
  ASSERT_EQ(Run(), 0) << err_.str();
  const std::vector<std::string> lines = Lines(out_.str());
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    // Starts with {"event":" and ends with }: each printed line is one JSON object.
    EXPECT_EQ(line.rfind("{\"event\":\"", 0), 0u) << line;
    EXPECT_EQ(line.back(), '}') << line;
  }
  // The demo page, from beside the program, and its bound function.
  EXPECT_NE(out_.str().find("{\"event\":\"navigate\",\"navigate\":\"file:///"), std::string::npos);
  EXPECT_NE(out_.str().find("/demo.html\"}"), std::string::npos);
  EXPECT_TRUE(Contains(lines, "{\"event\":\"title\",\"title\":\"answer: hello\"}")) << out_.str();
  // Without --achievement 7 the request is refused (the demo has only 1).
  EXPECT_TRUE(Contains(lines, "{\"event\":\"achievement\",\"id\":7,\"found\":false}"));
  EXPECT_TRUE(Contains(lines, "{\"event\":\"title\",\"title\":\"image 7: refused\"}"));
  EXPECT_NE(out_.str().find("\"function\":\"vemoDemo\",\"argument\":\"hello\""), std::string::npos);
  EXPECT_TRUE(Contains(lines, "{\"event\":\"exit\",\"exit\":0,\"timed_out\":false}"));
}

TEST_F(VemoHostTest, InputGoesOutOnceThePageIsStill) {
  options_.url = "https://example.org/";
  options_.width = 64;
  options_.height = 64;
  options_.inputs = {{InputAction::Kind::kClick, 5, 6, ""},
                     {InputAction::Kind::kType, 0, 0, "a\xf0\x9f\x98\x80"}};
  ASSERT_EQ(Run(), 0) << err_.str();
  const std::vector<std::string> lines = Lines(out_.str());
  const std::vector<std::string> expected = {
      "click: x=5 y=6",
      "type: \"a\xf0\x9f\x98\x80\"",
      "console: \"input 512 0 393221\" source=\"\" line=0",   // move to (5, 6)
      "console: \"input 513 1 393221\" source=\"\" line=0",   // left down, MK_LBUTTON
      "console: \"input 514 0 393221\" source=\"\" line=0",   // left up
      "console: \"input 258 97 1\" source=\"\" line=0",       // WM_CHAR 'a'
      "console: \"input 258 55357 1\" source=\"\" line=0",    // the emoji's high surrogate
      "console: \"input 258 56832 1\" source=\"\" line=0",    // and its low one
  };
  // Each find starts from the previous match, so the expected lines must appear in this order and
  // after the page has finished loading.
  auto at = std::find(lines.begin(), lines.end(), "loading: false");
  ASSERT_NE(at, lines.end()) << out_.str();
  // After the page had loaded, in order, before the picture.
  for (const std::string& line : expected) {
    at = std::find(at, lines.end(), line);
    ASSERT_NE(at, lines.end()) << line << "\nin:\n" << out_.str();
  }
  // 64 by 64 is a single tile; the picture comes after the last input line.
  EXPECT_NE(std::find(at, lines.end(), "painted: 1 tiles=1 tile_size=64 after=\"still\""),
            lines.end());
}

TEST_F(VemoHostTest, WhatTheOptionsNameMustExist) {
  options_.subprocess = "/nonexistent/vemo-subprocess";
  EXPECT_EQ(Run(), kUsageExitCode);
  EXPECT_EQ(err_.str(), "vemo-host: no sub-process at '/nonexistent/vemo-subprocess'\n");

  options_.subprocess = HOST_FAKE_SUBPROCESS;
  options_.achievements[4] = "/nonexistent/medal.png";
  // Only err_ is cleared, so the empty out_ below shows that neither run printed anything.
  err_.str("");
  EXPECT_EQ(Run(), kUsageExitCode);
  EXPECT_EQ(err_.str(), "vemo-host: cannot read '/nonexistent/medal.png'\n");
  EXPECT_EQ(out_.str(), "");
}

}  // namespace
}  // namespace host
