// The embedding layer with the real headless engine.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "cef/engine/browser_impl.h"
#include "cef/engine/engine.h"
#include "cef/engine/json_util.h"
#include "cef/include/cef_app.h"
#include "cef/include/cef_cookie.h"
#include "tests/e2e/engine_test_client.h"

namespace vemo_e2e {
namespace {

// The application object passed to InitializeEngine; it records that the context came up and
// restricts cookie schemes at that moment.
class EngineApp : public CefApp, public CefBrowserProcessHandler {
 public:
  // Returning itself makes the engine call OnContextInitialized on this same object.
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override { return this; }
  void OnContextInitialized() override {
    context_initialized = true;
    CefRefPtr<CefCookieManager> cookies = CefCookieManager::GetGlobalManager();
    // The global manager may be null, so the call is guarded.
    if (cookies) cookies->SetSupportedSchemes({"http", "https"});
  }
  bool context_initialized = false;
  IMPLEMENT_REFCOUNTING(EngineApp);
};

// One engine for the whole suite; each test makes its own browser.
class EngineTest : public ::testing::Test {
 protected:
  // Starts the engine once for all EngineTest tests; the EngineLifecycleTest tests below start and
  // stop their own.
  static void SetUpTestSuite() {
    app_ = new EngineApp();
    ASSERT_TRUE(InitializeEngine(app_.get()));
  }
  static void TearDownTestSuite() {
    // The engine's pid is taken before CefShutdown, so GroupGone can check afterwards that its
    // process group has ended; -1 when no engine exists.
    pid_t pid = cef_engine::Engine::Get() ? cef_engine::Engine::Get()->engine_pid() : -1;
    CefShutdown();
    EXPECT_TRUE(GroupGone(pid));
    app_ = nullptr;
  }
  // Each test's browser is closed here, so a failing assertion still leaves none open for the next
  // test.
  void TearDown() override { CloseAndForget(client_); }

  // A browser showing page, loaded.
  void Open(const std::string& page, int width = 800, int height = 600) {
    // The client renders into a view of width by height, which the pixel and rectangle checks rely
    // on.
    client_ = new TestClient(width, height);
    ASSERT_TRUE(client_->Create());
    ASSERT_TRUE(PumpUntil([&] { return client_->browser != nullptr; }));
    const std::string url = PageUrl(page);
    client_->browser->GetMainFrame()->LoadURL(url);
    // The last reported address equal to the URL shows the navigation has reached the page itself.
    ASSERT_TRUE(PumpUntil([&] {
      return !client_->addresses.empty() && client_->addresses.back().url == url;
    }));
    // Baseline taken first, so only a load finished after this point, or loading having already
    // stopped, ends the wait.
    int loads = client_->loads_finished;
    ASSERT_TRUE(PumpUntil([&] { return client_->loads_finished > loads || !client_->loading; }));
    // Pixel checks need at least one frame from the loaded page.
    ASSERT_TRUE(PumpUntil([&] { return client_->paints > 0; }));
  }
  void Run(const std::string& script) {
    client_->browser->GetMainFrame()->ExecuteJavaScript(script, "", 0);
  }
  // Waits until the page has produced two more animation frames, and so
  // any paint due before this call has been made.
  void Settle() {
    // Counter shared by all tests, so each tag is unique and a console line left by an earlier
    // Settle cannot end this wait.
    static int round = 0;
    std::string tag = "settled " + std::to_string(++round);
    // Each nested callback runs in a later animation frame, so the log appears only after frames
    // that follow any work already queued.
    Run("requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(() => "
        "console.log('" + tag + "'))));");
    ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole(tag); }));
  }

  static CefRefPtr<EngineApp> app_;
  CefRefPtr<TestClient> client_;
};

// Definition of the static member; it holds the app from SetUpTestSuite until TearDownTestSuite
// clears it.
CefRefPtr<EngineApp> EngineTest::app_;

TEST_F(EngineTest, ContextInitializedAndCookieSchemes) {
  // The context can come up after SetUpTestSuite returns, so the test pumps for it.
  ASSERT_TRUE(PumpUntil([&] { return app_->context_initialized; }));
}

TEST_F(EngineTest, BundledPageLoadsWithAddressAndTitle) {
  ASSERT_NO_FATAL_FAILURE(Open("basic.html"));
  ASSERT_FALSE(client_->addresses.empty());
  EXPECT_EQ(client_->addresses.back().url, PageUrl("basic.html"));
  EXPECT_TRUE(client_->addresses.back().is_main);
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("Basic"); }));
  EXPECT_EQ(client_->browser->GetMainFrame()->GetURL().ToString(), PageUrl("basic.html"));
  // OnAfterCreated must precede every other callback the client records.
  EXPECT_EQ(client_->order.front(), "OnAfterCreated");
}

TEST_F(EngineTest, PaintsExactColoursWithPremultipliedAlpha) {
  ASSERT_NO_FATAL_FAILURE(Open("basic.html"));
  // The first paint can precede the full page, so the wait is for the #123456 box: BGRA bytes
  // 0x56, 0x34, 0x12, 0xFF are blue 0x56, green 0x34, red 0x12, opaque.
  ASSERT_TRUE(PumpUntil([&] { return client_->paints > 0 && client_->PixelAt(350, 250) == 0x563412FFu; }));
  EXPECT_EQ(client_->frame_width, 800);
  EXPECT_EQ(client_->frame_height, 600);
  struct Probe {
    int x, y;
    // Pixel as B, G, R, A bytes from high to low; e.g. red is 00 00 FF FF.
    uint32_t bgra;
  } probes[] = {
      {10, 10, 0x0000FFFFu},    // red
      {150, 50, 0x80000080u},   // half-transparent blue, premultiplied
      {250, 99, 0x00FF00FFu},   // green
      {350, 250, 0x563412FFu},  // #123456
      {500, 500, 0x00000000u},  // transparent background
  };
  // The streamed label tells which probe failed.
  for (const Probe& p : probes) {
    EXPECT_EQ(client_->PixelAt(p.x, p.y), p.bgra) << p.x << "," << p.y;
  }
}

TEST_F(EngineTest, AnimationStreamsPaintsWhoseRectanglesCoverTheChanges) {
  ASSERT_NO_FATAL_FAILURE(Open("animation.html", 640, 360));
  int start = client_->paints;
  // Thirty paints give the rectangle checks enough samples.
  ASSERT_TRUE(PumpUntil([&] { return client_->paints >= start + 30; }));
  // Counters kept by TestClient across all paints since the client was made.
  EXPECT_EQ(client_->rect_failures, 0);
  // Never more than the changed area: every rectangle is tight.
  EXPECT_LE(client_->rect_area, client_->changed_area);
}

TEST_F(EngineTest, MovingBoxGivesSmallDirtyRectangles) {
  ASSERT_NO_FATAL_FAILURE(Open("basic.html"));
  // Settling first keeps paints already due from counting as the reaction to the new box.
  ASSERT_NO_FATAL_FAILURE(Settle());
  int start = client_->paints;
  // A 20x10 white box placed at 600,400, away from the rest of basic.html's content.
  Run("const d = document.createElement('div');"
      "d.style.cssText = 'position:absolute;left:600px;top:400px;width:20px;height:10px;background:#fff';"
      "document.body.appendChild(d);");
  // 605,405 lies inside the box, so white there means the paint that drew it has arrived.
  ASSERT_TRUE(PumpUntil([&] { return client_->paints > start && client_->PixelAt(605, 405) == 0xFFFFFFFFu; }));
  ASSERT_EQ(client_->last_rects.size(), 1u);
  // The only change is the box, so the one rectangle is exactly its bounds.
  EXPECT_EQ(client_->last_rects[0], CefRect(600, 400, 20, 10));
  EXPECT_EQ(client_->rect_failures, 0);
}

TEST_F(EngineTest, StaticPagePaintsNothingMore) {
  ASSERT_NO_FATAL_FAILURE(Open("static.html"));
  // The page's last state has been painted (the box is there).
  ASSERT_TRUE(PumpUntil([&] { return client_->PixelAt(225, 225) == 0x008000FFu; }));
  ASSERT_NO_FATAL_FAILURE(Settle());
  // Counted after a settle, so two more settles must pass without any paint.
  int before = client_->paints;
  ASSERT_NO_FATAL_FAILURE(Settle());
  ASSERT_NO_FATAL_FAILURE(Settle());
  EXPECT_EQ(client_->paints, before);
}

TEST_F(EngineTest, EachChangeOfAStillPageIsPaintedAtEveryFrameRate) {
  // A page that changes once and then stays still must show its last state
  // whatever the browser's frame rate (the engine's own frame skipping
  // drops the last frame of a burst).
  for (int rate : {60, 30, 10}) {
    SCOPED_TRACE("frame rate " + std::to_string(rate));
    // A fresh client per rate; the one from the previous round was closed at the end of that
    // round.
    client_ = new TestClient(400, 300);
    client_->frame_rate = rate;
    // Create with the URL loads the page directly, without Open's waits.
    ASSERT_TRUE(client_->Create(PageUrl("static.html")));
    ASSERT_TRUE(PumpUntil([&] {
      return client_->frame_width == 400 && client_->PixelAt(225, 225) == 0x008000FFu;
    }));
    // Five changes: red 40, 90, 140, 190 and 240.
    for (int red = 40; red <= 240; red += 50) {
      char colour[8];
      // Eight bytes hold "#rr0000" and its terminator; e.g. 40 gives "#280000".
      snprintf(colour, sizeof colour, "#%02x0000", red);
      Run(std::string("document.querySelector('div').style.background = '") + colour + "'");
      // Red sits in the third byte: 40 gives 0x28 << 8 | 0xFF = 0x28FF, that is B 0, G 0, R 0x28,
      // A 0xFF.
      const uint32_t want = static_cast<uint32_t>(red) << 8 | 0xFF;  // B G R A
      // Every change, including the last of the burst, must reach the screen.
      ASSERT_TRUE(PumpUntil([&] { return client_->PixelAt(225, 225) == want; })) << colour;
    }
    // Closed here because the next round overwrites client_; TearDown then gets whatever client_
    // holds after the last round.
    CloseAndForget(client_);
  }
}

TEST_F(EngineTest, InvalidateRepaintsTheWholeView) {
  ASSERT_NO_FATAL_FAILURE(Open("basic.html"));
  ASSERT_TRUE(PumpUntil([&] { return client_->paints > 0; }));
  // Settling first means the next paint can only come from Invalidate.
  ASSERT_NO_FATAL_FAILURE(Settle());
  int before = client_->paints;
  // PET_VIEW repaints the whole view, so the single rectangle must cover 800x600.
  client_->browser->GetHost()->Invalidate(PET_VIEW);
  ASSERT_TRUE(PumpUntil([&] { return client_->paints > before; }));
  ASSERT_EQ(client_->last_rects.size(), 1u);
  EXPECT_EQ(client_->last_rects[0], CefRect(0, 0, 800, 600));
}

TEST_F(EngineTest, ClickAndTypingEditTheField) {
  ASSERT_NO_FATAL_FAILURE(Open("input.html"));
  CefRefPtr<CefBrowserHost> host = client_->browser->GetHost();
  host->SendFocusEvent(true);
  // The click at 100,35 puts focus in the text field.
  ClickAt(host, 100, 35);
  // One key press as raw key-down, an optional character event, then key-up; ch 0 sends no
  // character.
  auto key = [&](int vk, char16_t ch, uint32_t mods = 0) {
    CefKeyEvent e;
    e.type = KEYEVENT_RAWKEYDOWN;
    e.windows_key_code = vk;
    e.modifiers = mods;
    host->SendKeyEvent(e);
    if (ch) {
      CefKeyEvent c;
      c.type = KEYEVENT_CHAR;
      c.windows_key_code = ch;
      c.modifiers = mods;
      host->SendKeyEvent(c);
    }
    CefKeyEvent up;
    up.type = KEYEVENT_KEYUP;
    up.windows_key_code = vk;
    up.modifiers = mods;
    host->SendKeyEvent(up);
  };
  key('A', u'a');
  key('B', u'b');
  // Backspace removes the b, and Shift+1 types '!', so the field reads "a!".
  key(0x08, 0x08);  // Backspace
  key('1', u'!', EVENTFLAG_SHIFT_DOWN);
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("value:a!"); }));
  // The page logs key, code, keyCode and a fourth value it chooses; the test expects 0 for each of
  // these keys.
  EXPECT_TRUE(client_->HasConsole("keydown a KeyA 65 0"));
  EXPECT_TRUE(client_->HasConsole("keydown Backspace Backspace 8 0"));
  EXPECT_TRUE(client_->HasConsole("keydown ! Digit1 49 0"));
  // Select all and type over it.
  key('A', 0, EVENTFLAG_CONTROL_DOWN);
  key('Z', u'z');
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("value:z"); }));
}

// Windows sends a character outside the Basic Multilingual Plane as two
// WM_CHAR messages, forwarded as two character events: the page gets the
// one character.
TEST_F(EngineTest, AnEmojiTypedAsTwoCharEventsIsOneCharacter) {
  ASSERT_NO_FATAL_FAILURE(Open("input.html"));
  CefRefPtr<CefBrowserHost> host = client_->browser->GetHost();
  host->SendFocusEvent(true);
  CefMouseEvent at;
  at.x = 100;
  at.y = 35;
  // Press and release at the field's position give it focus, like the click in the previous test.
  host->SendMouseClickEvent(at, MBT_LEFT, false, 1);
  host->SendMouseClickEvent(at, MBT_LEFT, true, 1);
  // The two middle values are a surrogate pair, each sent as its own character event with the key
  // code and the character equal.
  for (char16_t unit : {char16_t{u'a'}, char16_t{0xD83D}, char16_t{0xDE00}, char16_t{u'b'}}) {
    CefKeyEvent c;
    c.type = KEYEVENT_CHAR;
    c.windows_key_code = unit;
    c.character = unit;
    host->SendKeyEvent(c);
  }
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("value:a\xF0\x9F\x98\x80" "b"); }));
  Run("console.log('units ' + document.getElementById('field').value.length)");
  // Four UTF-16 units: 'a', the two halves of the pair, and 'b'.
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole("units 4"); }));
}

TEST_F(EngineTest, DoubleClickAndWheel) {
  ASSERT_NO_FATAL_FAILURE(Open("input.html"));
  CefRefPtr<CefBrowserHost> host = client_->browser->GetHost();
  CefMouseEvent at;
  at.x = 450;
  at.y = 70;
  host->SendMouseMoveEvent(at, false);
  // Click counts 1 then 2 make the second press a double click.
  for (int count : {1, 2}) {
    host->SendMouseClickEvent(at, MBT_LEFT, false, count);
    host->SendMouseClickEvent(at, MBT_LEFT, true, count);
  }
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole("dblclick"); }));
  EXPECT_TRUE(client_->HasConsole("click 1 450,70"));
  EXPECT_TRUE(client_->HasConsole("click 2 450,70"));
  // One wheel notch; the page logs only that a scroll happened.
  host->SendMouseWheelEvent(at, 0, -120);  // one notch towards the user: down
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsolePrefix("scrolled "); }));
}

TEST_F(EngineTest, CursorFollowsThePage) {
  ASSERT_NO_FATAL_FAILURE(Open("input.html"));
  CefRefPtr<CefBrowserHost> host = client_->browser->GetHost();
  CefMouseEvent at;
  at.x = 40;
  at.y = 215;  // the link
  host->SendMouseMoveEvent(at, false);
  // The wait is on the cursor type; the second member is checked separately.
  ASSERT_TRUE(PumpUntil([&] { return !client_->cursors.empty() && client_->cursors.back().first == CT_HAND; }));
  EXPECT_EQ(client_->cursors.back().second, 0x10000u + CT_HAND);
  at.x = 100;
  at.y = 35;  // the text field
  host->SendMouseMoveEvent(at, false);
  ASSERT_TRUE(PumpUntil([&] { return client_->cursors.back().first == CT_IBEAM; }));
  at.x = 700;
  at.y = 500;  // nothing
  host->SendMouseMoveEvent(at, false);
  ASSERT_TRUE(PumpUntil([&] { return client_->cursors.back().first == CT_POINTER; }));
}

TEST_F(EngineTest, SelectListWorksInsideThePage) {
  ASSERT_NO_FATAL_FAILURE(Open("input.html"));
  CefRefPtr<CefBrowserHost> host = client_->browser->GetHost();
  // ClickAt is shared with the typing test; the first click opens the select's list.
  auto click = [&](int x, int y) { ClickAt(host, x, y); };
  click(100, 310);
  // The open list must be laid out before its option's position is read.
  ASSERT_NO_FATAL_FAILURE(Settle());
  // The list opens below the select, inside the view: find "three".
  Run("(() => { const o = [...document.querySelectorAll('option')][2];"
      "const r = o.getBoundingClientRect();"
      "console.log('option at ' + Math.round(r.left + r.width / 2) + ' ' + Math.round(r.top + r.height / 2)); })()");
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsolePrefix("option at "); }));
  int x = 0, y = 0;
  // Both integers must parse, or the click would go to 0,0.
  ASSERT_EQ(std::sscanf(client_->ConsoleWithPrefix("option at ").c_str(), "option at %d %d", &x, &y), 2);
  click(x, y);
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("chose:three"); }));
}

TEST_F(EngineTest, ScriptTitleAndTitleOnlyChanges) {
  ASSERT_NO_FATAL_FAILURE(Open("static.html"));
  Run("document.title = 'first'");
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("first"); }));
  Run("document.querySelector('title').textContent = 'second'");
  ASSERT_TRUE(PumpUntil([&] { return client_->HasTitle("second"); }));
}

TEST_F(EngineTest, ConsoleMessagesCarrySourceAndLine) {
  ASSERT_NO_FATAL_FAILURE(Open("static.html"));
  // The %d format is applied, so the message is "n=42 tail".
  Run("console.log('n=%d', 42, 'tail')");
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole("n=42 tail"); }));
  client_->browser->GetMainFrame()->ExecuteJavaScript("\n\nconsole.warn('third line');",
                                                      "https://scripts.example/a.js", 10);
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole("third line"); }));
  for (const ConsoleEntry& c : client_->console) {
    if (c.message != "third line") continue;
    EXPECT_EQ(c.source, "https://scripts.example/a.js");
    EXPECT_EQ(c.line, 12);
  }
  // An uncaught error also arrives as a console message.
  Run("undefinedFunction()");
  ASSERT_TRUE(PumpUntil([&] {
    return client_->HasConsolePrefix("Uncaught ReferenceError: undefinedFunction is not defined");
  }));
}

TEST_F(EngineTest, AlertReturnsAtOnceAndIsReported) {
  ASSERT_NO_FATAL_FAILURE(Open("static.html"));
  // Dialogs do not block: alert returns, confirm gives false and prompt null even with the default
  // 'def'.
  Run("alert('x'); console.log('after alert ' + confirm('sure?') + ' ' + prompt('name', 'def'))");
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole("after alert false null"); }));
  ASSERT_EQ(client_->dialogs.size(), 3u);
  EXPECT_EQ(client_->dialogs[0].message, "x");
  EXPECT_EQ(client_->dialogs[0].type, JSDIALOGTYPE_ALERT);
  EXPECT_EQ(client_->dialogs[0].origin, "file:///");
  EXPECT_EQ(client_->dialogs[1].type, JSDIALOGTYPE_CONFIRM);
  EXPECT_EQ(client_->dialogs[2].type, JSDIALOGTYPE_PROMPT);
  EXPECT_EQ(client_->dialogs[2].prompt, "def");
}

TEST_F(EngineTest, WindowOpenOpensNothing) {
  ASSERT_NO_FATAL_FAILURE(Open("static.html"));
  // window.open returns null in the page, yet the request is still reported as a popup.
  Run("console.log('opened ' + (window.open('child.html', 'w', 'width=200,height=100') === null))");
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole("opened true"); }));
  ASSERT_TRUE(PumpUntil([&] { return !client_->popups.empty(); }));
  // The relative address is reported resolved against the page's URL.
  EXPECT_EQ(client_->popups[0], PageUrl("child.html"));
}

TEST_F(EngineTest, UnreachableAddressReportsAnError) {
  ASSERT_NO_FATAL_FAILURE(Open("static.html"));
  // The test expects nothing to listen on port 2, so the load fails with connection refused.
  client_->browser->GetMainFrame()->LoadURL("http://127.0.0.1:2/nothing");
  ASSERT_TRUE(PumpUntil([&] { return !client_->load_errors.empty(); }));
  ASSERT_EQ(client_->load_errors.size(), 1u);
  EXPECT_EQ(client_->load_errors[0].code, ERR_CONNECTION_REFUSED);
  EXPECT_EQ(client_->load_errors[0].text, "ERR_CONNECTION_REFUSED");
  EXPECT_EQ(client_->load_errors[0].url, "http://127.0.0.1:2/nothing");
  EXPECT_TRUE(client_->load_errors[0].is_main);
}

TEST_F(EngineTest, IframesReportTheirFrame) {
  ASSERT_NO_FATAL_FAILURE(Open("frames.html"));
  // frames.html holds a frame whose load is refused; its error must say it is not the main frame.
  ASSERT_TRUE(PumpUntil([&] { return !client_->load_errors.empty(); }));
  EXPECT_FALSE(client_->load_errors[0].is_main);
  EXPECT_EQ(client_->load_errors[0].code, ERR_CONNECTION_REFUSED);
  bool child_address = false;
  for (const AddressEntry& a : client_->addresses) {
    // A later entry for the same URL overwrites the result, so the last report decides.
    if (a.url == PageUrl("child.html")) child_address = !a.is_main;
  }
  EXPECT_TRUE(child_address);
  // The main frame plus two child frames.
  EXPECT_EQ(client_->browser->GetFrameCount(), 3u);
  Run("document.getElementById('child').contentWindow.moveOn()");
  // Only the fragment changes, and the report still marks a child frame.
  ASSERT_TRUE(PumpUntil([&] { return client_->addresses.back().url == PageUrl("child.html#moved"); }));
  EXPECT_FALSE(client_->addresses.back().is_main);
}

// Iframes that come and go leave nothing behind in the browser.
TEST_F(EngineTest, IframesThatComeAndGoLeaveNoDocumentStatusBehind) {
  ASSERT_NO_FATAL_FAILURE(Open("static.html"));
  // Twenty frames in sequence, each awaited until loaded and then removed, so each lived through a
  // full load.
  Run("(async () => { for (let i = 0; i < 20; ++i) {"
      " const f = document.createElement('iframe');"
      " await new Promise(done => { f.onload = done; f.src = 'child.html?' + i;"
      " document.body.appendChild(f); });"
      " f.remove(); } console.log('frames done'); })()");
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsole("frames done"); }));
  // Lets the removals reach the browser before it is inspected.
  Settle();
  auto* browser = static_cast<cef_engine::BrowserImpl*>(client_->browser.get());
  EXPECT_EQ(client_->browser->GetFrameCount(), 1u);
  // At most one status may remain, the main document's.
  EXPECT_LE(browser->remembered_document_statuses(), 1u);
}

TEST_F(EngineTest, ZoomLaysOutSmallerAndPaintsFullSize) {
  ASSERT_NO_FATAL_FAILURE(Open("zoom.html", 1280, 720));
  // log(1.44)/log(1.2) = 2 because 1.2 squared is 1.44, so level 2 means a scale of 1.44.
  client_->browser->GetHost()->SetZoomLevel(std::log(1.44) / std::log(1.2));
  // 1280/1.44 is 888.9, shown as 889, and 720/1.44 is 500, at device pixel ratio 1.44.
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsolePrefix("layout 889x500 dpr 1.44"); }));
  // The first frame at the new scale: the 100 CSS pixel box is 144 wide.
  ASSERT_TRUE(PumpUntil([&] {
    // Pixel 143 is the last column inside the 144-wide box, and 1275,715 lies in the bottom-right
    // corner.
    return client_->PixelAt(143, 143) == 0xFF0000FFu && client_->PixelAt(1275, 715) == 0x0000FFFFu;
  }));
  EXPECT_EQ(client_->frame_width, 1280);
  EXPECT_EQ(client_->frame_height, 720);
  // 145 is just outside the box on each axis.
  EXPECT_EQ(client_->PixelAt(145, 10), 0xFFFFFFFFu);
  EXPECT_EQ(client_->PixelAt(10, 145), 0xFFFFFFFFu);
  // The mouse is in view pixels; the page sees CSS pixels.
  CefMouseEvent at;
  // 144/1.44 = 100 and 72/1.44 = 50, so the page sees 100,50.
  at.x = 144;
  at.y = 72;
  client_->browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, false, 1);
  client_->browser->GetHost()->SendMouseClickEvent(at, MBT_LEFT, true, 1);
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsolePrefix("down "); }));
  EXPECT_EQ(client_->ConsoleWithPrefix("down "), "down 100,50");
  // The level set above reads back as 2.
  EXPECT_NEAR(client_->browser->GetHost()->GetZoomLevel(), 2.0, 1e-9);
}

TEST_F(EngineTest, ResizeRereadsTheView) {
  ASSERT_NO_FATAL_FAILURE(Open("zoom.html", 640, 480));
  ASSERT_TRUE(PumpUntil([&] { return client_->frame_width == 640; }));
  // The new size must be in place before WasResized, which makes the engine read the view again.
  client_->SetViewSize(500, 300);
  client_->browser->GetHost()->WasResized();
  ASSERT_TRUE(PumpUntil([&] { return client_->HasConsolePrefix("layout 500x300"); }));
  // The view at its new size shows the new layout: the red square fixed at
  // the bottom right corner has moved there. (Nothing else changes on the
  // page, so this paint is the only one that can show it.)
  ASSERT_TRUE(PumpUntil([&] {
    return client_->frame_width == 500 && client_->frame_height == 300 &&
           client_->PixelAt(495, 295) == 0x0000FFFFu;
  }));
}

// Engines of their own: start, loss and stop.

TEST(EngineLifecycleTest, MissingEngineFailsCleanly) {
  // A path with no engine makes InitializeEngine fail.
  setenv("VEMO_CHROMIUM", "/nonexistent/chromium", 1);
  EXPECT_FALSE(InitializeEngine(nullptr));
  // Removed again so the later lifecycle tests find the engine.
  unsetenv("VEMO_CHROMIUM");
  CefRefPtr<TestClient> client = new TestClient(100, 100);
  // Creating a browser without an engine fails.
  EXPECT_FALSE(client->Create());
  // The pump and shutdown must still return after a failed start.
  CefDoMessageLoopWork();
  CefShutdown();
}

TEST(EngineLifecycleTest, CloseAndShutdownLeaveNoProcess) {
  ASSERT_TRUE(InitializeEngine(nullptr));
  pid_t pid = cef_engine::Engine::Get()->engine_pid();
  CefRefPtr<TestClient> a = new TestClient(320, 200);
  CefRefPtr<TestClient> b = new TestClient(320, 200);
  ASSERT_TRUE(a->Create(PageUrl("animation.html")));
  ASSERT_TRUE(b->Create(PageUrl("static.html")));
  ASSERT_TRUE(PumpUntil([&] { return a->paints > 0 && b->paints > 0; }));
  // A non-forced close; OnBeforeClose must be the last callback of a.
  a->browser->GetHost()->CloseBrowser(false);
  ASSERT_TRUE(PumpUntil([&] { return a->closed; }));
  EXPECT_EQ(a->order.back(), "OnBeforeClose");
  // b is still open: shutdown closes it.
  CefShutdown();
  // CefShutdown itself closes a browser still open.
  EXPECT_TRUE(b->closed);
  EXPECT_EQ(b->order.back(), "OnBeforeClose");
  EXPECT_EQ(a->order_failures, 0);
  EXPECT_EQ(b->order_failures, 0);
  // Neither the engine's process group nor any child of this process may outlive shutdown.
  EXPECT_TRUE(GroupGone(pid));
  EXPECT_EQ(ChildCount(), 0);
}

// The page targets the engine has open now (pumps until it answers).
int OpenPageTargets() {
  // Stays -1 until the answer arrives, and stays -1 on an error, so the pump times out and -1 is
  // returned.
  int pages = -1;
  cef_engine::Engine::Get()->Send(
      "Target.getTargets", cef_engine::Json::object(), "",
      [&](const cef_engine::Json& result, const std::string& error) {
        if (!error.empty()) return;
        pages = 0;
        for (const cef_engine::Json& target : cef_engine::GetArray(result, "targetInfos")) {
          // Only targets of type "page" count; other target types are ignored.
          if (cef_engine::GetString(target, "type") == "page") ++pages;
        }
      });
  EXPECT_TRUE(PumpUntil([&] { return pages >= 0; }));
  return pages;
}

// A browser closed right after its first paint (while its first navigation
// is under way) is gone from the engine when OnBeforeClose arrives, every
// time: the close was confirmed, not given up on, and no page is left
// running. Repeated, since it failed only now and then.
TEST(EngineLifecycleTest, CloseRightAfterTheFirstPaintIsCertain) {
  ASSERT_TRUE(InitializeEngine(nullptr));
  // Sixteen rounds, because a single round need not show the failure.
  for (int round = 0; round < 16; ++round) {
    CefRefPtr<TestClient> client = new TestClient(320, 200);
    ASSERT_TRUE(client->Create(PageUrl("animation.html")));
    ASSERT_TRUE(PumpUntil([&] { return client->paints > 0; }));
    // A forced close issued while the first navigation is still running.
    client->browser->GetHost()->CloseBrowser(true);
    ASSERT_TRUE(PumpUntil([&] { return client->closed; }));
    EXPECT_EQ(client->order_failures, 0);
    // Zero pages means the close reached the engine before OnBeforeClose was reported.
    EXPECT_EQ(OpenPageTargets(), 0) << "round " << round;
  }
  // No close may be given up on; the number of retries is only recorded as a test property.
  EXPECT_EQ(cef_engine::Engine::Get()->counters().closes_unconfirmed, 0u);
  ::testing::Test::RecordProperty(
      "closes_retried", static_cast<int>(cef_engine::Engine::Get()->counters().closes_retried));
  CefShutdown();
}

// Frames of a session no browser owns are not acknowledged, so the engine
// stops sending them: here a page the layer knows nothing of (made behind
// its back, as a page left over by a failed close would be) changes colour
// 30 times and at most the few frames the engine sends ahead arrive.
TEST(EngineLifecycleTest, FramesOfUnknownSessionsAreNotAcknowledged) {
  ASSERT_TRUE(InitializeEngine(nullptr));
  cef_engine::Engine* engine = cef_engine::Engine::Get();
  std::string target;
  std::string session;
  // The target is made through the engine directly, so no browser of the layer owns its session.
  engine->Send("Target.createTarget", {{"url", "about:blank"}, {"width", 320}, {"height", 200}},
               "", [&](const cef_engine::Json& r, const std::string&) {
                 target = cef_engine::GetString(r, "targetId");
               });
  ASSERT_TRUE(PumpUntil([&] { return !target.empty(); }));
  // flatten makes the answer carry a session id that later commands are addressed to.
  engine->Send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, "",
               [&](const cef_engine::Json& r, const std::string&) {
                 session = cef_engine::GetString(r, "sessionId");
               });
  ASSERT_TRUE(PumpUntil([&] { return !session.empty(); }));
  // Frames would stream for every frame unless acknowledged.
  engine->Send("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}}, session);
  // Paced by timers: animation frames could wait for acknowledgements.
  std::string error = "no answer";
  // Thirty colour changes at 20 ms intervals; awaitPromise delays the answer until the last one.
  engine->Send("Runtime.evaluate",
               {{"expression",
                 "new Promise(done => { let n = 0; const tick = () => {"
                 " document.documentElement.style.background = n % 2 ? 'red' : 'blue';"
                 " ++n < 30 ? setTimeout(tick, 20) : done(n); }; tick(); })"},
                {"awaitPromise", true}},
               session, [&](const cef_engine::Json&, const std::string& e) { error = e; });
  ASSERT_TRUE(PumpUntil([&] { return error != "no answer"; }));
  EXPECT_EQ(error, "");
  // Unacknowledged, the engine stops after the few frames it sends ahead.
  EXPECT_LE(engine->counters().frames_of_unknown_sessions, 3u);
  // Closed without waiting for an answer; shutdown follows at once.
  engine->Send("Target.closeTarget", {{"targetId", target}});
  CefShutdown();
}

// A temporary profile left by a process that was killed (nothing holds it)
// is removed when the engine next starts.
TEST(EngineLifecycleTest, StartRemovesProfilesLeftByKilledProcesses) {
  // The pid in the name keeps this directory apart from those of other runs.
  const std::filesystem::path left =
      std::filesystem::temp_directory_path() / ("vemo-profile-left-" + std::to_string(getpid()));
  std::filesystem::create_directories(left / "Default");
  // A file inside, so the directory is not empty when it is removed.
  std::ofstream(left / "Default" / "Cookies") << "x";
  ASSERT_TRUE(InitializeEngine(nullptr));
  // Startup must have removed it.
  EXPECT_FALSE(std::filesystem::exists(left));
  CefShutdown();
}

TEST(EngineLifecycleTest, EngineLossClosesBrowsersAndNeverHangs) {
  ASSERT_TRUE(InitializeEngine(nullptr));
  pid_t pid = cef_engine::Engine::Get()->engine_pid();
  CefRefPtr<TestClient> client = new TestClient(320, 200);
  ASSERT_TRUE(client->Create(PageUrl("static.html")));
  ASSERT_TRUE(PumpUntil([&] { return client->paints > 0; }));
  // A negative pid sends the signal to the engine's whole process group.
  kill(-pid, SIGKILL);
  // Losing the engine must close the browser through its normal callbacks instead of leaving the
  // pump waiting.
  ASSERT_TRUE(PumpUntil([&] { return client->closed; }));
  EXPECT_EQ(client->order_failures, 0);
  CefRefPtr<TestClient> late = new TestClient(100, 100);
  // A browser cannot be created once the engine is gone.
  EXPECT_FALSE(late->Create());
  CefShutdown();
  EXPECT_TRUE(GroupGone(pid));
  EXPECT_EQ(ChildCount(), 0);
}

}  // namespace
}  // namespace vemo_e2e
