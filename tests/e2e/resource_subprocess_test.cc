// vemo-subprocess end to end, the reserved "vemo" addresses: achievement
// images fetched from the host and shown in the surface, a fetch the host
// holds back while the page keeps painting and taking clicks, and the
// launch of allowed addresses in the user's browser (a stand-in opener
// first on the sub-process's PATH records what it was given).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/surface.h"
#include "ipc/base/platform/process.h"
#include "ipc/base/utf_string_conversions.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"
#include "tests/e2e/subprocess_support.h"

namespace {

using e2e::AnyProcessMentions;
using e2e::FreshDir;
using e2e::Opaque;
using e2e::PageUrl;
using e2e::ReadFile;

using host::HostChannel;
using host::HostSession;
using host::Surface;
using Clock = std::chrono::steady_clock;

constexpr int64_t kDeadlineMs = 30000;
constexpr uint32_t kRoutingId = 1;
constexpr int kWidth = 320;
constexpr int kHeight = 256;
constexpr int kTile = 64;

// An 8x8 PNG of one opaque colour, rgb(10, 200, 30).
const unsigned char kGreenPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
    0x52, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x08, 0x02, 0x00, 0x00, 0x00, 0x4b,
    0x6d, 0x29, 0xdc, 0x00, 0x00, 0x00, 0x11, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xe0,
    0x3a, 0x21, 0x87, 0x15, 0x31, 0x0c, 0x2d, 0x09, 0x00, 0x6d, 0x21, 0x3c, 0x01, 0xfd, 0xb2,
    0x7b, 0xd7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
constexpr uint32_t kGreenRgb = 0x0ac81e;

std::vector<char> GreenPng() { return {std::begin(kGreenPng), std::end(kGreenPng)}; }

// The achievement number of a ViewHostMsg_GetAchievementImage request.
uint32_t RequestedNumber(const IPC::Message& request) {
  ViewHostMsg_GetAchievementImage::SendParam param;
  EXPECT_TRUE(ViewHostMsg_GetAchievementImage::Read(&request, &param));
  return std::get<0>(param);
}

class ResourceSubprocessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreshDir("resources");
    home_ = dir_ / "home";
    std::filesystem::create_directories(home_);
    InstallStandInOpener();
    // The sub-process inherits PATH: the stand-in comes first there.
    const char* path = std::getenv("PATH");
    const std::string saved = path ? path : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + saved).c_str(), 1);
    host::SessionOptions options;
    options.subprocess = VEMO_SUBPROCESS;
    options.home_dir = home_;
    session_ = HostSession::Start(options);
    setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(session_);
  }
  void TearDown() override {
    session_.reset();
    std::filesystem::remove_all(dir_);
  }

  // bin/xdg-open appends its arguments, one line each, to opened.txt.
  void InstallStandInOpener() {
    std::filesystem::create_directories(dir_ / "bin");
    opened_ = dir_ / "opened.txt";
    const auto script = dir_ / "bin" / "xdg-open";
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '"
                          << opened_.string() << "'\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  HostChannel& host() { return session_->channel(); }

  void CreateWindow() {
    surface_ = session_->CreateSurface(kWidth, kHeight);
    ASSERT_TRUE(surface_);
    tiles_ = host::MakeTileGrid(kWidth, kHeight, kTile);
    ASSERT_TRUE(host().Send(
        ViewMsg_CreateWindow(kRoutingId, kWidth, kHeight, 1.0f, tiles_, surface_->name())));
    ASSERT_TRUE(NextOfType(ViewHostMsg_OnCreatedWindow::ID));
  }

  // Reads messages until one of `type` that `accept` takes.
  std::unique_ptr<IPC::Message> NextOfType(
      uint32_t type, const std::function<bool(const IPC::Message&)>& accept = nullptr) {
    return e2e::NextOfType(host(), type, accept);
  }

  static bool IsTitle(const IPC::Message& message, const std::u16string& title) {
    return e2e::IsTitle(message, title);
  }

  bool TitleBecomes(const std::u16string& title) {
    return NextOfType(ViewHostMsg_OnTitleChanged::ID,
                      [&](const IPC::Message& m) { return IsTitle(m, title); }) != nullptr;
  }

  // Waits (serving the channel meanwhile) until the pixel is `bgra`.
  bool PixelBecomes(int x, int y, uint32_t bgra) {
    return e2e::PixelBecomes(host(), *surface_, tiles_.tiles.size(), x, y, bgra);
  }

  size_t TileAt(int x, int y) const {
    const int columns = (kWidth + kTile - 1) / kTile;
    return static_cast<size_t>((y / kTile) * columns + x / kTile);
  }

  void Click(int x, int y) {
    const auto lparam = static_cast<uint64_t>((y << 16) | x);
    ASSERT_TRUE(host().Send(ViewMsg_MouseMoved(kRoutingId, 0x200, 0, lparam)));
    ASSERT_TRUE(host().Send(ViewMsg_MouseButton(kRoutingId, 0x201, 0x1, lparam)));
    ASSERT_TRUE(host().Send(ViewMsg_MouseButton(kRoutingId, 0x202, 0, lparam)));
  }

  std::filesystem::path dir_;
  std::filesystem::path home_;
  std::filesystem::path opened_;
  std::unique_ptr<HostSession> session_;
  std::unique_ptr<Surface> surface_;
  ViewMsg_Tile_Params tiles_;
};

TEST_F(ResourceSubprocessTest, AnAchievementImageFromTheHostShowsInTheSurfaceAskedOnce) {
  std::vector<uint32_t> asked;
  host().SetSyncHandler(ViewHostMsg_GetAchievementImage::ID,
                        [&](const IPC::Message& request, IPC::Message* reply) {
                          asked.push_back(RequestedNumber(request));
                          ViewHostMsg_GetAchievementImage::WriteReplyParams(
                              reply, std::make_tuple(GreenPng()));
                          return true;
                        });
  CreateWindow();
  ASSERT_TRUE(host().Send(ViewMsg_NavigateTo(kRoutingId, PageUrl("achievement.html"))));
  ASSERT_TRUE(TitleBecomes(u"image loaded"));
  EXPECT_TRUE(PixelBecomes(32, 32, Opaque(kGreenRgb)));
  EXPECT_TRUE(PixelBecomes(4, 60, Opaque(kGreenRgb)));
  EXPECT_EQ(asked, std::vector<uint32_t>{7});
}

// The host holds the image back for 2 s (answering on this thread, which
// keeps reading the channel meanwhile). The fetch blocks the engine's IO
// thread in the sub-process; the page's animation must keep painting and a
// click must land while it waits.
TEST_F(ResourceSubprocessTest, WhileTheHostHoldsAnImageBackTheAnimationPaintsAndAClickLands) {
  CreateWindow();
  ASSERT_TRUE(host().Send(ViewMsg_NavigateTo(kRoutingId, PageUrl("achievement.html"))));
  std::unique_ptr<IPC::Message> request = NextOfType(ViewHostMsg_GetAchievementImage::ID);
  ASSERT_TRUE(request);
  EXPECT_EQ(RequestedNumber(*request), 7u);
  const auto asked = Clock::now();
  const auto hold_until = asked + std::chrono::seconds(2);
  const auto give_up = asked + std::chrono::milliseconds(kDeadlineMs);

  const size_t pulse_tile = TileAt(256, 192);
  uint16_t pulse_counter = surface_->ReadCounters(tiles_.tiles.size())[pulse_tile];
  int repaints = 0;
  bool clicked = false;
  bool image_came_early = false;
  int more_requests = 0;
  // The button is on screen before it is clicked.
  ASSERT_TRUE(PixelBecomes(160, 160, Opaque(0x00ffff)));
  Click(160, 160);
  while (Clock::now() < give_up && !(Clock::now() >= hold_until && clicked && repaints >= 3)) {
    const uint16_t counter = surface_->ReadCounters(tiles_.tiles.size())[pulse_tile];
    if (counter != pulse_counter) ++repaints;
    pulse_counter = counter;
    std::unique_ptr<IPC::Message> message;
    if (host().Next(20, &message) != HostChannel::ReadResult::kMessage) continue;
    clicked = clicked || IsTitle(*message, u"clicked");
    image_came_early = image_came_early || IsTitle(*message, u"image loaded");
    more_requests += message->type() == ViewHostMsg_GetAchievementImage::ID;
  }
  EXPECT_GE(repaints, 3) << "the animation stopped painting while the image was held back";
  EXPECT_TRUE(clicked) << "the click did not land while the image was held back";
  EXPECT_FALSE(image_came_early);
  EXPECT_EQ(more_requests, 0);

  std::unique_ptr<IPC::Message> reply = IPC::SyncMessage::MakeReply(*request);
  ViewHostMsg_GetAchievementImage::WriteReplyParams(reply.get(), std::make_tuple(GreenPng()));
  ASSERT_TRUE(host().Send(*reply));
  EXPECT_TRUE(PixelBecomes(32, 32, Opaque(kGreenRgb)));
}

// The host dies while the sub-process waits for an image: closing the
// channel releases the waiting fetch, and the sub-process ends as usual.
TEST_F(ResourceSubprocessTest, WhenTheHostDiesDuringAFetchTheSubprocessStillEnds) {
  CreateWindow();
  ASSERT_TRUE(host().Send(ViewMsg_NavigateTo(kRoutingId, PageUrl("achievement.html"))));
  ASSERT_TRUE(NextOfType(ViewHostMsg_GetAchievementImage::ID));
  session_->EndLifeline();
  // 2 s host check + 5 s grace + 1 s of drain passes, with slack.
  EXPECT_EQ(session_->WaitForExit(15000), 0);
  // The engine ran on the home directory as its profile: nothing of it runs.
  EXPECT_FALSE(AnyProcessMentions(home_.string()));
}

TEST_F(ResourceSubprocessTest, AnAllowedAddressReachesTheOpenerAndADisallowedOneDoesNot) {
  CreateWindow();
  ASSERT_TRUE(host().Send(ViewMsg_NavigateTo(kRoutingId, PageUrl("launch.html"))));
  ASSERT_TRUE(TitleBecomes(u"launch"));
  const std::string launch = "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/";
  const std::string allowed = "https://www.vemo.gg/news?item=3";
  const std::string script = "probeInTurn(['" + launch + "https://example.org/', '" + launch +
                             "https://vemo.gg.example.org/', '" + launch + allowed + "'])";
  ASSERT_TRUE(host().Send(ViewMsg_ExecuteJavascript(kRoutingId, ipcbase::UTF8ToUTF16(script))));
  ASSERT_TRUE(TitleBecomes(u"probed"));
  // The opener runs detached and may write after the page moved on.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kDeadlineMs);
  while (Clock::now() < deadline && ReadFile(opened_).find('\n') == std::string::npos) {
    std::unique_ptr<IPC::Message> message;
    host().Next(20, &message);
  }
  // The disallowed ones were tried, and refused, before the allowed one.
  EXPECT_EQ(ReadFile(opened_), allowed + "\n");
}

}  // namespace
