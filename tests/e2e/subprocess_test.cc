// vemo-subprocess end to end: the real executable and the real headless
// engine, driven from the reference host's session over a real pipe and a
// real shared-memory surface.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_session.h"
#include "host/surface.h"
#include "ipc/base/platform/process.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"
#include "tests/e2e/subprocess_support.h"

namespace {

using e2e::AnyProcessMentions;
using e2e::FreshDir;
using e2e::Opaque;
using e2e::PageUrl;

using host::HostChannel;
using host::HostSession;
using host::RenderEvent;
using host::Surface;

// Shared by the render-event waits and the glyph polling loop below, matching the 30 s that the
// support helpers wait.
constexpr int64_t kDeadlineMs = 30000;
// Every window message carries this routing id, and the error reply to a sync message is expected
// to echo it back.
constexpr uint32_t kRoutingId = 1;
constexpr int kWidth = 320;
constexpr int kHeight = 256;
// Tile edge in pixels, given both to MakeTileGrid and to TileAt, so both must agree. A 320x256
// window gives 5 columns by 4 rows, which is 20 tiles and 20 counters.
constexpr int kTile = 64;

// A loopback TCP port with no listener (bound and released at once).
int FreePort() {
  // The address is zero-initialised, so the port is 0 and bind lets the kernel choose one.
  // getsockname reads the chosen port back, and close releases it so that nothing listens there.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

class SubprocessTest : public ::testing::Test {
 protected:
  // Each test gets a freshly emptied home directory and its own session started on it. TearDown
  // resets the session before removing that directory.
  void SetUp() override {
    home_ = FreshDir("home dir");
    Start(home_);
  }
  void TearDown() override {
    session_.reset();
    std::filesystem::remove_all(home_);
  }

  // A failed ASSERT here only leaves this helper, but gtest then skips the test body because SetUp
  // recorded a fatal failure.
  void Start(const std::filesystem::path& home) {
    host::SessionOptions options;
    options.subprocess = VEMO_SUBPROCESS;
    options.home_dir = home;
    session_ = HostSession::Start(options);
    ASSERT_TRUE(session_);
  }

  HostChannel& host() { return session_->channel(); }

  // The surface is created first because its name goes into the create message. The tile grid must
  // describe the same size, and the window is only used once OnCreatedWindow has arrived.
  void CreateWindow(int width = kWidth, int height = kHeight) {
    surface_ = session_->CreateSurface(width, height);
    ASSERT_TRUE(surface_);
    tiles_ = host::MakeTileGrid(width, height, kTile);
    ASSERT_TRUE(host().Send(
        ViewMsg_CreateWindow(kRoutingId, width, height, 1.0f, tiles_, surface_->name())));
    ASSERT_TRUE(NextOfType(ViewHostMsg_OnCreatedWindow::ID));
  }

  // Reads window messages until one of `type` that `accept` takes; every
  // message read is kept in seen_.
  std::unique_ptr<IPC::Message> NextOfType(
      uint32_t type, const std::function<bool(const IPC::Message&)>& accept = nullptr) {
    // Messages of other types read while waiting are appended to seen_, so later checks can count
    // messages that were skipped over.
    return e2e::NextOfType(host(), type, accept, &seen_);
  }

  // Title messages with a different text are skipped. The wait fails only when the deadline passes
  // without the wanted title.
  bool TitleBecomes(const std::u16string& title) {
    return NextOfType(ViewHostMsg_OnTitleChanged::ID,
                      [&](const IPC::Message& m) { return e2e::IsTitle(m, title); }) != nullptr;
  }

  void Navigate(const std::string& url, const std::u16string& title) {
    ASSERT_TRUE(host().Send(ViewMsg_NavigateTo(kRoutingId, url)));
    ASSERT_TRUE(TitleBecomes(title)) << url;
  }

  // Waits (reading messages meanwhile) until the surface's pixel is `bgra`.
  bool PixelBecomes(int x, int y, uint32_t bgra) {
    // All of the grid's counters are read before each pixel check, so a pixel that matches is at
    // least as new as those counters.
    return e2e::PixelBecomes(host(), *surface_, tiles_.tiles.size(), x, y, bgra);
  }

  size_t TileAt(int x, int y) const {
    // Columns round up, so a partly covered tile still counts. At width 320 there are 5 columns,
    // and TileAt(140, 70) is 1 * 5 + 2 = 7.
    int columns = (surface_->width() + kTile - 1) / kTile;
    return static_cast<size_t>((y / kTile) * columns + x / kTile);
  }

  void Click(int x, int y) {
    // y goes in the high 16 bits and x in the low 16: Click(220, 160) packs to (160 << 16) | 220 =
    // 10485980. The move is sent before the press and release so that the pointer is at that point
    // when the button goes down.
    uint64_t lparam = static_cast<uint64_t>((y << 16) | x);
    ASSERT_TRUE(host().Send(ViewMsg_MouseMoved(kRoutingId, 0x200, 0, lparam)));
    ASSERT_TRUE(host().Send(ViewMsg_MouseButton(kRoutingId, 0x201, 0x1, lparam)));
    ASSERT_TRUE(host().Send(ViewMsg_MouseButton(kRoutingId, 0x202, 0, lparam)));
  }

  void TypeChar(char16_t unit) {
    // Each call sends one UTF-16 unit, so a character beyond 0xFFFF takes two calls, one for each
    // half of its surrogate pair.
    ASSERT_TRUE(host().Send(ViewMsg_KeyEvent(kRoutingId, 0x102, unit, 1, 0)));
  }

  std::filesystem::path home_;
  std::unique_ptr<HostSession> session_;
  std::unique_ptr<Surface> surface_;
  ViewMsg_Tile_Params tiles_;
  std::vector<uint32_t> seen_;
};

TEST_F(SubprocessTest, TheHelloCarriesTheSubprocessPid) {
  EXPECT_EQ(session_->subprocess_pid(), session_->process_pid());
}

TEST_F(SubprocessTest, ASyncWindowMessageWithoutAWindowGetsAnErrorReply) {
  // No window was created in this test. The request id 77 is written as the first int of the sync
  // message, and the reply must carry it back along with the routing id.
  IPC::Message request(kRoutingId, ViewMsg_ExecuteJavascript::ID, IPC::Message::PRIORITY_NORMAL);
  request.set_sync();
  request.WriteInt(77);
  ASSERT_TRUE(host().Send(request));
  auto reply = NextOfType(IPC::kReplyMessageType);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_reply_error());
  EXPECT_EQ(IPC::SyncMessage::GetRequestId(*reply), 77);
  EXPECT_EQ(reply->routing_id(), static_cast<int32_t>(kRoutingId));
}

TEST_F(SubprocessTest, APageLoadsAndItsAddressTitleAndPixelsArrive) {
  CreateWindow();
  const std::string url = PageUrl("colours.html");
  ASSERT_TRUE(host().Send(ViewMsg_NavigateTo(kRoutingId, url)));
  // The address message is awaited before the title. Both waits record whatever else arrives in
  // seen_.
  auto address = NextOfType(ViewHostMsg_OnAddressBarChanged::ID);
  ASSERT_TRUE(address);
  ViewHostMsg_OnAddressBarChanged::Param address_param;
  ASSERT_TRUE(ViewHostMsg_OnAddressBarChanged::Read(address.get(), &address_param));
  EXPECT_EQ(std::get<0>(address_param), url);
  ASSERT_TRUE(TitleBecomes(u"colours"));
  // Opaque packs 0xff0000 as blue 0x00, green 0x00 shifted by 8, red 0xff shifted by 16, and alpha
  // 0xff at the top, giving 0xffff0000.
  ASSERT_TRUE(PixelBecomes(10, 10, Opaque(0xff0000)));
  EXPECT_TRUE(PixelBecomes(300, 10, Opaque(0x204080)));
  EXPECT_TRUE(PixelBecomes(140, 70, Opaque(0x00ff00)));
  EXPECT_TRUE(PixelBecomes(200, 140, Opaque(0x0000ff)));
  // Only messages read through NextOfType are in seen_; the pixel waits read messages without
  // recording them.
  EXPECT_NE(std::count(seen_.begin(), seen_.end(), ViewHostMsg_OnLoadingStateChanged::ID), 0);
}

TEST_F(SubprocessTest, OnlyTheCountersOfTilesThatChangedMove) {
  CreateWindow();
  Navigate(PageUrl("colours.html"), u"colours");
  ASSERT_TRUE(PixelBecomes(140, 70, Opaque(0x00ff00)));
  ASSERT_TRUE(PixelBecomes(200, 140, Opaque(0x0000ff)));
  // Both pixels are confirmed first, so the baseline counters are taken after the page has painted
  // those regions.
  std::vector<uint16_t> before = surface_->ReadCounters(tiles_.tiles.size());
  ASSERT_TRUE(host().Send(ViewMsg_ExecuteJavascript(
      kRoutingId, u"document.getElementById('green').style.background = '#ff00ff'")));
  ASSERT_TRUE(PixelBecomes(140, 70, Opaque(0xff00ff)));
  std::vector<uint16_t> after = surface_->ReadCounters(tiles_.tiles.size());
  // (128, 64) and (140, 70) both lie in tile 1 * 5 + 2 = 7. That is the only counter that may
  // change; every other tile must keep its count.
  const size_t changed_tile = TileAt(128, 64);
  for (size_t i = 0; i < after.size(); ++i) {
    if (i == changed_tile) {
      EXPECT_NE(after[i], before[i]) << "tile " << i;
    } else {
      EXPECT_EQ(after[i], before[i]) << "tile " << i;
    }
  }
}

TEST_F(SubprocessTest, AClickChangesTheButtonsColour) {
  CreateWindow();
  Navigate(PageUrl("colours.html"), u"colours");
  ASSERT_TRUE(PixelBecomes(200, 140, Opaque(0x0000ff)));
  Click(220, 160);
  EXPECT_TRUE(PixelBecomes(200, 140, Opaque(0xffff00)));
}

TEST_F(SubprocessTest, TypedKeysAndAnEmojiSentAsASurrogatePairReachATextField) {
  CreateWindow();
  Navigate(PageUrl("colours.html"), u"colours");
  ASSERT_TRUE(PixelBecomes(200, 140, Opaque(0x0000ff)));
  // The click comes before typing so that the keys reach the field the page reports through its
  // title.
  Click(20, 210);
  TypeChar(u'h');
  TypeChar(u'i');
  ASSERT_TRUE(TitleBecomes(u"typed:hi"));
  // U+1F600 is sent as two separate key events, 0xD83D and then 0xDE00, and the title must show
  // them joined into one character.
  TypeChar(0xD83D);
  TypeChar(0xDE00);
  EXPECT_TRUE(TitleBecomes(u"typed:hi\U0001F600"));
}

// Ink (a dark or coloured pixel: low blue on white) inside a rectangle.
int InkIn(const Surface& surface, int left, int top, int right, int bottom) {
  // The low byte of a BGRA pixel is blue. White has 0xff there, so any pixel below 0x60 counts as
  // ink. The bounds are half-open: left and top are included, right and bottom are not.
  int ink = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) ink += (surface.PixelAt(x, y) & 0xff) < 0x60;
  }
  return ink;
}

TEST_F(SubprocessTest, CjkAndEmojiTextPaintGlyphs) {
  CreateWindow();
  Navigate(PageUrl("glyphs.html"), u"glyphs ready");
  // The missing-glyph box is a hollow outline near the edges of the em box;
  // 中 has a vertical stroke through its middle, and the emoji's face has
  // eyes and a mouth inside it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs);
  int cjk_centre = 0;
  int emoji_centre = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    surface_->ReadCounters(tiles_.tiles.size());
    // A narrow column through the middle of the first 64-pixel cell, and an inner box of the
    // second cell, starting at x = 84. Polling goes on until both counts pass their thresholds or
    // the deadline passes, with counters read first as in PixelBecomes.
    cjk_centre = InkIn(*surface_, 29, 8, 36, 56);
    emoji_centre = InkIn(*surface_, 64 + 20, 20, 64 + 44, 46);
    if (cjk_centre > 100 && emoji_centre > 20) break;
    std::unique_ptr<IPC::Message> message;
    host().Next(20, &message);
  }
  EXPECT_GT(cjk_centre, 100) << "the CJK character has no stroke through its middle";
  EXPECT_GT(emoji_centre, 20) << "the emoji has no face";
}

TEST_F(SubprocessTest, DialogsAreReportedAndReturnAtOnceAndPopupsOpenNothing) {
  CreateWindow();
  const std::string url = PageUrl("dialogs.html");
  ASSERT_TRUE(host().Send(ViewMsg_NavigateTo(kRoutingId, url)));
  auto alert = NextOfType(ViewHostMsg_OnScriptAlert::ID);
  ASSERT_TRUE(alert);
  ViewHostMsg_OnScriptAlert::Param p;
  ASSERT_TRUE(ViewHostMsg_OnScriptAlert::Read(alert.get(), &p));
  EXPECT_EQ(std::get<0>(p), u"x");
  EXPECT_EQ(std::get<1>(p), u"");
  EXPECT_EQ(std::get<2>(p).rfind("file://", 0), 0u) << std::get<2>(p);
  EXPECT_EQ(std::get<3>(p), 0);
  EXPECT_TRUE(TitleBecomes(u"after alert, opened nothing"));
}

TEST_F(SubprocessTest, ALoadErrorIsReportedWithItsCode) {
  CreateWindow();
  // A port that was free a moment ago: the connection is refused.
  const std::string url = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
  ASSERT_TRUE(host().Send(ViewMsg_NavigateTo(kRoutingId, url)));
  auto error = NextOfType(ViewHostMsg_OnProvisionalLoadError::ID);
  ASSERT_TRUE(error);
  ViewHostMsg_OnProvisionalLoadError::Param p;
  ASSERT_TRUE(ViewHostMsg_OnProvisionalLoadError::Read(error.get(), &p));
  EXPECT_EQ(std::get<0>(p), url);
  EXPECT_EQ(std::get<1>(p), -102);  // connection refused
  EXPECT_TRUE(std::get<3>(p));
}

TEST_F(SubprocessTest, AResizeWithANewMappingPaintsAtTheNewSize) {
  CreateWindow(128, 96);
  Navigate(PageUrl("colours.html"), u"colours");
  ASSERT_TRUE(PixelBecomes(10, 10, Opaque(0xff0000)));
  // The old surface is moved into a local rather than destroyed, so its mapping stays alive until
  // the test ends.
  auto old_surface = std::move(surface_);
  surface_ = session_->CreateSurface(kWidth, kHeight);
  ASSERT_TRUE(surface_);
  tiles_ = host::MakeTileGrid(kWidth, kHeight, kTile);
  ASSERT_TRUE(host().Send(
      ViewMsg_ResizeWindow(kRoutingId, kWidth, kHeight, 1.0f, tiles_, surface_->name())));
  // Pixels beyond the old size, in the new mapping.
  EXPECT_TRUE(PixelBecomes(200, 140, Opaque(0x0000ff)));
  EXPECT_TRUE(PixelBecomes(300, 240, Opaque(0x204080)));
}

TEST_F(SubprocessTest, TheRenderChildAsksForItsChannelAndSaysHelloOnIt) {
  CreateWindow();
  Navigate(PageUrl("colours.html"), u"colours");
  RenderEvent event;
  // Two render events are expected in order: first the request, then the connection on the same
  // channel name. The pid must differ from the sub-process's own, so the render child is a process
  // of its own.
  ASSERT_TRUE(session_->NextRenderEvent(kDeadlineMs, &event));
  EXPECT_EQ(event.kind, RenderEvent::Kind::kRequested);
  const std::string name = event.channel_name;
  EXPECT_FALSE(name.empty());
  ASSERT_TRUE(session_->NextRenderEvent(kDeadlineMs, &event));
  EXPECT_EQ(event.kind, RenderEvent::Kind::kConnected);
  EXPECT_EQ(event.channel_name, name);
  EXPECT_GT(event.pid, 0);
  EXPECT_NE(static_cast<uint32_t>(event.pid), session_->subprocess_pid());
}

TEST_F(SubprocessTest, WhenTheHostDiesWithAWindowEveryProcessOfTheRunEnds) {
  CreateWindow();
  Navigate(PageUrl("colours.html"), u"colours");
  ASSERT_TRUE(PixelBecomes(10, 10, Opaque(0xff0000)));
  // Both the wait and the measured time are bounded by the same 7 s.
  const auto start = std::chrono::steady_clock::now();
  session_->EndLifeline();
  EXPECT_EQ(session_->WaitForExit(7000), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(7000));
  // The engine was started on the home directory as its profile: nothing of
  // it may still run.
  EXPECT_FALSE(AnyProcessMentions(home_.string()));
}

TEST(SubprocessLifecycleTest, WithoutAWindowTheSubprocessEndsAfterTheGraceAndLeavesNothing) {
  // The engine's own temporary profile goes to TMPDIR: a private one shows
  // whatever is left behind.
  const auto temp = FreshDir("tmp");
  // The previous value is copied before setenv, since setenv may invalidate the pointer getenv
  // returned. It is restored right after Start, so only the started session inherits the private
  // TMPDIR.
  const char* previous = std::getenv("TMPDIR");
  std::string saved = previous ? previous : "";
  setenv("TMPDIR", temp.c_str(), 1);
  host::SessionOptions options;
  options.subprocess = VEMO_SUBPROCESS;
  auto session = HostSession::Start(options);
  if (previous) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  ASSERT_TRUE(session);
  const auto start = std::chrono::steady_clock::now();
  session->EndLifeline();
  // 2 s host check + 5 s grace + 1 s of drain passes, and some slack for a
  // loaded machine.
  EXPECT_EQ(session->WaitForExit(12000), 0);
  // The exit must also take longer than the 5 s grace, not merely finish within the limit.
  EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000));
  session.reset();
  // Scans every /proc command line for the private temp path.
  EXPECT_FALSE(AnyProcessMentions(temp.string()));
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(temp)) {
    left.push_back(entry.path().filename().string());
  }
  // gtest evaluates the streamed message only when the check fails, and left is then non-empty, so
  // front() names one leftover entry.
  EXPECT_TRUE(left.empty()) << left.front();
  std::filesystem::remove_all(temp);
}

}  // namespace
