/*
 * Checks the input translator against a fake input system. Table tests cover the free functions
 * MouseX, MouseY, MouseModifiers and KeyModifiers. InputTranslator objects built over a
 * FakeInputSystem and a local ClickState are then driven through sequences of button, move, wheel
 * and key messages. Each case builds its own fake and click state, so no case sees another's
 * clicks or keys. Only the POSIX test at the end uses the platform's key state, and it resets that
 * state before and after. The fake's clock is set before each message, so click counting is
 * checked at exact millisecond times.
 */
#include "browser/input_translator.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "ipc/base/platform/input_state.h"

namespace vemo {
namespace {

// GetKeyState-style values: kDown sets bit 15, which the code reads as held, and kToggled sets bit
// 0, read as toggled on, so "held" and "on" can be set apart per key.
constexpr int16_t kDown = static_cast<int16_t>(0x8000);
constexpr int16_t kToggled = 1;
// lparam bit 24 is the extended-key bit, which KeyModifiers uses to tell, for example, the key-pad
// Enter from the main one.
constexpr uint64_t kExtended = uint64_t{1} << 24;

// An input system whose key state, settings and clock the test sets.
class FakeInputSystem : public InputSystem {
 public:
  // Records each message in order and changes no key state, so tests can check that KeyEvent hands
  // its message here exactly once.
  void TrackKeyMessage(uint32_t message, uint64_t wparam, uint64_t lparam) override {
    tracked.push_back({message, wparam, lparam});
  }
  // A key absent from the map reads as 0, neither held nor toggled.
  int16_t KeyState(int vk) const override {
    auto it = keys.find(vk);
    return it == keys.end() ? 0 : it->second;
  }
  ipcbase::platform::DoubleClickMetrics DoubleClick() const override { return metrics; }
  uint32_t NowMs() const override { return now; }

  struct Tracked {
    uint32_t message;
    uint64_t wparam, lparam;
  };
  std::map<int, int16_t> keys;
  // The click cases below rely on a 4 x 4 pixel double-click rectangle and a 500 ms limit.
  ipcbase::platform::DoubleClickMetrics metrics{4, 4, 500};
  uint32_t now = 100000;
  std::vector<Tracked> tracked;
};

// The low 16 bits give x and the next 16 give y, both sign-extended: 0xFFFF0010 gives x 0x0010 =
// 16 and y 0xFFFF = -1, and 0x80007FFF gives the extremes 32767 and -32768.
TEST(InputTranslatorTest, CoordinatesAreTheSigned16BitHalvesOfLparam) {
  struct Case {
    uint64_t lparam;
    int x, y;
  };
  const Case cases[] = {
      {0xFFFF0010, 16, -1},
      {0x00200010, 16, 32},
      {0x80007FFF, 32767, -32768},
      {0x0000FFFE, -2, 0},
      {0x1234567800050006, 6, 5},  // the upper half of a 64-bit lparam is not looked at
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lparam);
    EXPECT_EQ(MouseX(c.lparam), c.x);
    EXPECT_EQ(MouseY(c.lparam), c.y);
  }
}

// Shift and control come only from wparam's MK_ bits, so a held shift key without MK_SHIFT gives
// 0. Alt comes only from the key state's down bit, and the locks only from its toggle bit. 0x0020
// maps to no flag.
TEST(InputTranslatorTest, MouseModifiersComeFromWparamAndTheKeyState) {
  struct Case {
    const char* name;
    uint64_t wparam;
    std::map<int, int16_t> keys;
    uint32_t flags;
  };
  const Case cases[] = {
      {"nothing", 0, {}, 0},
      {"MK_CONTROL", 0x0008, {}, EVENTFLAG_CONTROL_DOWN},
      {"MK_SHIFT", 0x0004, {}, EVENTFLAG_SHIFT_DOWN},
      {"MK_LBUTTON", 0x0001, {}, EVENTFLAG_LEFT_MOUSE_BUTTON},
      {"MK_MBUTTON", 0x0010, {}, EVENTFLAG_MIDDLE_MOUSE_BUTTON},
      {"MK_RBUTTON", 0x0002, {}, EVENTFLAG_RIGHT_MOUSE_BUTTON},
      {"every MK_ bit", 0x001F, {},
       EVENTFLAG_CONTROL_DOWN | EVENTFLAG_SHIFT_DOWN | EVENTFLAG_LEFT_MOUSE_BUTTON |
           EVENTFLAG_MIDDLE_MOUSE_BUTTON | EVENTFLAG_RIGHT_MOUSE_BUTTON},
      {"alt down", 0, {{0x12, kDown}}, EVENTFLAG_ALT_DOWN},
      {"alt only toggled", 0, {{0x12, kToggled}}, 0},
      {"num lock on", 0, {{0x90, kToggled}}, EVENTFLAG_NUM_LOCK_ON},
      {"num lock held but off", 0, {{0x90, kDown}}, 0},
      {"caps lock on", 0, {{0x14, kToggled}}, EVENTFLAG_CAPS_LOCK_ON},
      {"shift key down but no MK_SHIFT", 0, {{0x10, kDown}, {0x11, kDown}}, 0},
      {"MK_XBUTTON1 is not a flag", 0x0020, {}, 0},
  };
  // A fresh fake per case keeps one case's key map from reaching the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInputSystem system;
    system.keys = c.keys;
    EXPECT_EQ(MouseModifiers(c.wparam, system), c.flags);
  }
}

// The cases expect VK_CLEAR, the number keys and the operator keys other than VK_SEPARATOR to
// count as key pad. The arrow, page and insert/delete keys count only without the extended bit,
// and Enter only with it. The side flags come from 0xA0..0xA5 in the key state, and only for the
// modifier's own message, with left checked first. Windows keys 0x5B and 0x5C are sided by key
// alone.
TEST(InputTranslatorTest, KeyModifiersComeFromTheKeyStateTheKeyAndItsExtendedBit) {
  constexpr uint32_t kPad = EVENTFLAG_IS_KEY_PAD;
  struct Case {
    const char* name;
    uint64_t vk;
    uint64_t lparam;
    std::map<int, int16_t> keys;
    uint32_t flags;
  };
  const Case cases[] = {
      {"a letter", 'A', 0, {}, 0},
      {"shift held", 'A', 0, {{0x10, kDown}}, EVENTFLAG_SHIFT_DOWN},
      {"control held", 'A', 0, {{0x11, kDown}}, EVENTFLAG_CONTROL_DOWN},
      {"alt held", 'A', 0, {{0x12, kDown}}, EVENTFLAG_ALT_DOWN},
      {"num lock on", 'A', 0, {{0x90, kToggled}}, EVENTFLAG_NUM_LOCK_ON},
      {"caps lock on", 'A', 0, {{0x14, kToggled}}, EVENTFLAG_CAPS_LOCK_ON},
      {"numpad enter (extended)", 0x0D, kExtended, {}, kPad},
      {"main enter", 0x0D, 0, {}, 0},
      {"VK_CLEAR", 0x0C, 0, {}, kPad},
      {"VK_NUMPAD0", 0x60, 0, {}, kPad},
      {"VK_NUMPAD9", 0x69, 0, {}, kPad},
      {"VK_MULTIPLY", 0x6A, 0, {}, kPad},
      {"VK_ADD", 0x6B, 0, {}, kPad},
      {"VK_SEPARATOR is not", 0x6C, 0, {}, 0},
      {"VK_SUBTRACT", 0x6D, 0, {}, kPad},
      {"VK_DECIMAL", 0x6E, 0, {}, kPad},
      {"VK_DIVIDE (extended)", 0x6F, kExtended, {}, kPad},
      {"VK_NUMLOCK (extended)", 0x90, kExtended, {}, kPad},
      {"VK_F1 is not", 0x70, 0, {}, 0},
      {"numpad left arrow", 0x25, 0, {}, kPad},
      {"separate left arrow", 0x25, kExtended, {}, 0},
      {"numpad page up", 0x21, 0, {}, kPad},
      {"numpad down arrow", 0x28, 0, {}, kPad},
      {"VK_SELECT is not", 0x29, 0, {}, 0},
      {"numpad insert", 0x2D, 0, {}, kPad},
      {"separate delete", 0x2E, kExtended, {}, 0},
      {"numpad delete", 0x2E, 0, {}, kPad},
      {"left shift", 0x10, 0, {{0x10, kDown}, {0xA0, kDown}},
       EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_LEFT},
      {"right shift", 0x10, 0, {{0x10, kDown}, {0xA1, kDown}},
       EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_RIGHT},
      {"both shifts: left wins", 0x10, 0, {{0x10, kDown}, {0xA0, kDown}, {0xA1, kDown}},
       EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_LEFT},
      {"shift released: no side", 0x10, 0, {}, 0},
      {"left control", 0x11, 0, {{0x11, kDown}, {0xA2, kDown}},
       EVENTFLAG_CONTROL_DOWN | EVENTFLAG_IS_LEFT},
      {"right control", 0x11, kExtended, {{0x11, kDown}, {0xA3, kDown}},
       EVENTFLAG_CONTROL_DOWN | EVENTFLAG_IS_RIGHT},
      {"left alt", 0x12, 0, {{0x12, kDown}, {0xA4, kDown}},
       EVENTFLAG_ALT_DOWN | EVENTFLAG_IS_LEFT},
      {"right alt", 0x12, kExtended, {{0x12, kDown}, {0xA5, kDown}},
       EVENTFLAG_ALT_DOWN | EVENTFLAG_IS_RIGHT},
      {"side keys only for their own key", 'A', 0, {{0xA0, kDown}}, 0},
      {"left Windows key", 0x5B, kExtended, {}, EVENTFLAG_IS_LEFT},
      {"right Windows key", 0x5C, kExtended, {}, EVENTFLAG_IS_RIGHT},
      {"not a virtual key", 0x10D, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInputSystem system;
    system.keys = c.keys;
    EXPECT_EQ(KeyModifiers(c.vk, c.lparam, system), c.flags);
  }
}

// One mouse-button message and what it should give.
struct ClickStep {
  uint32_t message;
  uint64_t lparam;
  uint32_t at_ms;
  int count;  // expected click count; 0: no event
};

// Packs a point as a mouse message's lparam. Each coordinate is truncated to 16 bits, so negatives
// become two's complement: At(-5, -1) is 0xFFFFFFFB.
uint64_t At(int x, int y) { return (uint64_t(uint16_t(y)) << 16) | uint16_t(x); }

// Time is measured from the previous down, not the up: 2301 - 1800 = 501 > 500 restarts the
// series, though the up at 1850 was only 451 ms before. Distance is measured from the series'
// first down and may be at most half the rectangle, 2 pixels. Across the clock's wrap, 0x10 -
// 0xFFFFFF00 is 272 ms in unsigned 32-bit arithmetic, so the count is 2. 0x00100000 is 1048832 ms
// later, so the count is 1. Non-left messages leave the series alone, so the down at 1100 still
// counts 2. An up before any down reports the initial count 0.
TEST(InputTranslatorTest, ClicksCountWithinTheDoubleClickRectangleAndTime) {
  constexpr uint32_t kDownMsg = kWmLButtonDown, kUpMsg = kWmLButtonUp, kDbl = kWmLButtonDblClk;
  struct Case {
    const char* name;
    std::vector<ClickStep> steps;
  };
  const Case cases[] = {
      {"three quick downs then a pause",
       {{kDownMsg, At(10, 10), 1000, 1},
        {kUpMsg, At(10, 10), 1050, 1},
        {kDownMsg, At(10, 10), 1400, 2},
        {kUpMsg, At(10, 10), 1450, 2},
        {kDownMsg, At(10, 10), 1800, 3},
        {kUpMsg, At(10, 10), 1850, 3},
        {kDownMsg, At(10, 10), 2301, 1},
        {kUpMsg, At(10, 10), 2350, 1}}},
      {"a double-click message counts as a down",
       {{kDownMsg, At(5, 5), 1000, 1},
        {kUpMsg, At(5, 5), 1050, 1},
        {kDbl, At(5, 5), 1100, 2},
        {kUpMsg, At(5, 5), 1150, 2}}},
      {"exactly the double-click time still counts",
       {{kDownMsg, At(5, 5), 1000, 1}, {kDownMsg, At(5, 5), 1500, 2}}},
      {"one millisecond more does not",
       {{kDownMsg, At(5, 5), 1000, 1}, {kDownMsg, At(5, 5), 1501, 1}}},
      {"half the rectangle away counts",
       {{kDownMsg, At(100, 100), 1000, 1}, {kDownMsg, At(102, 98), 1100, 2}}},
      {"more than half the width away starts again",
       {{kDownMsg, At(100, 100), 1000, 1}, {kDownMsg, At(103, 100), 1100, 1}}},
      {"more than half the height away starts again",
       {{kDownMsg, At(100, 100), 1000, 1}, {kDownMsg, At(100, 97), 1100, 1}}},
      {"distance is from the first click of the series",
       {{kDownMsg, At(100, 100), 1000, 1},
        {kDownMsg, At(102, 100), 1100, 2},
        {kDownMsg, At(104, 100), 1200, 1}}},
      {"negative coordinates",
       {{kDownMsg, At(-5, -1), 1000, 1}, {kDownMsg, At(-4, 0), 1100, 2}}},
      {"across the wrap of the millisecond clock",
       {{kDownMsg, At(5, 5), 0xFFFFFF00u, 1}, {kDownMsg, At(5, 5), 0x00000010u, 2}}},
      {"long after the wrap of the millisecond clock",
       {{kDownMsg, At(5, 5), 0xFFFFFF00u, 1}, {kDownMsg, At(5, 5), 0x00100000u, 1}}},
      {"right and middle buttons give nothing and do not count",
       {{kDownMsg, At(5, 5), 1000, 1},
        {0x0204 /*WM_RBUTTONDOWN*/, At(5, 5), 1010, 0},
        {0x0205 /*WM_RBUTTONUP*/, At(5, 5), 1020, 0},
        {0x0207 /*WM_MBUTTONDOWN*/, At(5, 5), 1030, 0},
        {0x0206 /*WM_RBUTTONDBLCLK*/, At(5, 5), 1040, 0},
        {0x02A3 /*WM_MOUSELEAVE*/, At(5, 5), 1040, 0},
        {kDownMsg, At(5, 5), 1100, 2}}},
      {"an up before any down has count 0", {{kUpMsg, At(1, 1), 1000, 0}}},
  };
  // The translator keeps pointers to the fake and the click state, both of which live until the
  // end of this loop body.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInputSystem system;
    ClickState clicks;
    InputTranslator input(&system, &clicks);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const ClickStep& step = c.steps[i];
      // The clock is set before each message because counting reads NowMs when the down arrives.
      system.now = step.at_ms;
      // wparam 0, so no modifiers: only the count, the button and the position are checked.
      const std::optional<MouseClick> click = input.MouseButton(step.message, 0, step.lparam);
      // Only the three left-button messages return a click. ASSERT ends the case at the first step
      // that disagrees.
      const bool left = step.message == kDownMsg || step.message == kUpMsg || step.message == kDbl;
      ASSERT_EQ(click.has_value(), left);
      if (!click) continue;
      EXPECT_EQ(click->click_count, step.count);
      EXPECT_EQ(click->button, MBT_LEFT);
      // A double-click message is counted as a down, so mouse_up is true only for WM_LBUTTONUP.
      EXPECT_EQ(click->mouse_up, step.message == kUpMsg);
      EXPECT_EQ(click->event.x, MouseX(step.lparam));
      EXPECT_EQ(click->event.y, MouseY(step.lparam));
    }
  }
}

// 0x0001 | 0x0008 is MK_LBUTTON and MK_CONTROL, and alt comes from the key state, so the click
// event carries all three flags.
TEST(InputTranslatorTest, ClickEventsCarryTheMouseModifiers) {
  FakeInputSystem system;
  system.keys[0x12] = kDown;
  ClickState clicks;
  InputTranslator input(&system, &clicks);
  auto click = input.MouseButton(kWmLButtonDown, 0x0001 | 0x0008, At(3, 4));
  ASSERT_TRUE(click);
  EXPECT_EQ(click->event.modifiers,
            uint32_t(EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_CONTROL_DOWN | EVENTFLAG_ALT_DOWN));
}

// Two translators over one ClickState continue a single series. Same point, 100 ms apart: the
// second down counts 2, and the shared struct holds 2. ForProcess returns the same object on every
// call.
TEST(InputTranslatorTest, TheClickStateIsSharedBetweenTranslatorsThatShareIt) {
  FakeInputSystem system;
  ClickState clicks;
  InputTranslator first(&system, &clicks);
  InputTranslator second(&system, &clicks);
  EXPECT_EQ(first.MouseButton(kWmLButtonDown, 0, At(7, 7))->click_count, 1);
  system.now += 100;
  EXPECT_EQ(second.MouseButton(kWmLButtonDown, 0, At(7, 7))->click_count, 2);
  EXPECT_EQ(clicks.click_count, 2);
  EXPECT_EQ(&ClickState::ForProcess(), &ClickState::ForProcess());
}

// Moves and left-button ups and downs update the position, but right-button messages do not.
// MouseWheel reports that position and never any modifiers, even with alt held.
TEST(InputTranslatorTest, TheLastMousePositionFollowsMovesAndLeftButtonsOnly) {
  FakeInputSystem system;
  ClickState clicks;
  InputTranslator input(&system, &clicks);

  // A wheel before any mouse message is at (0, 0), without modifiers.
  system.keys[0x12] = kDown;
  CefMouseEvent wheel = input.MouseWheel();
  EXPECT_EQ(wheel.x, 0);
  EXPECT_EQ(wheel.y, 0);
  EXPECT_EQ(wheel.modifiers, 0u);

  // 0x0004 is MK_SHIFT, and alt comes from the key state.
  CefMouseEvent move = input.MouseMoved(0x0004, 0xFFFF0010);
  EXPECT_EQ(move.x, 16);
  EXPECT_EQ(move.y, -1);
  EXPECT_EQ(move.modifiers, uint32_t(EVENTFLAG_SHIFT_DOWN | EVENTFLAG_ALT_DOWN));
  EXPECT_EQ(input.last_mouse_x(), 16);
  EXPECT_EQ(input.last_mouse_y(), -1);

  // A right-button message changes nothing, so x stays 16 from the move.
  input.MouseButton(0x0204 /*WM_RBUTTONDOWN*/, 0, At(50, 60));
  EXPECT_EQ(input.last_mouse_x(), 16);
  input.MouseButton(kWmLButtonUp, 0, At(30, 40));
  EXPECT_EQ(input.last_mouse_x(), 30);
  EXPECT_EQ(input.last_mouse_y(), 40);
  input.MouseButton(kWmLButtonDown, 0, At(31, 41));
  wheel = input.MouseWheel();
  EXPECT_EQ(wheel.x, 31);
  EXPECT_EQ(wheel.y, 41);
  EXPECT_EQ(wheel.modifiers, 0u);
}

// Downs, plain or system, become RAWKEYDOWN, ups become KEYUP, and every other message becomes
// CHAR. The SYS messages set is_system_key. wparam passes through as windows_key_code, and lparam
// as native_key_code, with 0xC01E0001 reinterpreted as a negative int. The character fields stay
// 0.
TEST(InputTranslatorTest, KeyMessagesBecomeKeyEvents) {
  struct Case {
    const char* name;
    uint32_t message;
    cef_key_event_type_t type;
    int is_system_key;
  };
  const Case cases[] = {
      {"WM_KEYDOWN", kWmKeyDown, KEYEVENT_RAWKEYDOWN, 0},
      {"WM_KEYUP", kWmKeyUp, KEYEVENT_KEYUP, 0},
      {"WM_CHAR", kWmChar, KEYEVENT_CHAR, 0},
      {"WM_SYSKEYDOWN", kWmSysKeyDown, KEYEVENT_RAWKEYDOWN, 1},
      {"WM_SYSKEYUP", kWmSysKeyUp, KEYEVENT_KEYUP, 1},
      {"WM_SYSCHAR", kWmSysChar, KEYEVENT_CHAR, 1},
      {"WM_DEADCHAR (any other message)", 0x0103, KEYEVENT_CHAR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInputSystem system;
    ClickState clicks;
    InputTranslator input(&system, &clicks);
    // 0x41 is 'A', not a key-pad or modifier key, and there are no key-state or host bits, so the
    // expected modifiers are 0.
    const CefKeyEvent event = input.KeyEvent(c.message, 0x41, 0xC01E0001, 0);
    EXPECT_EQ(event.type, c.type);
    EXPECT_EQ(event.is_system_key, c.is_system_key);
    EXPECT_EQ(event.windows_key_code, 0x41);
    EXPECT_EQ(event.native_key_code, static_cast<int>(0xC01E0001u));
    EXPECT_EQ(event.character, 0);
    EXPECT_EQ(event.unmodified_character, 0);
    EXPECT_EQ(event.focus_on_editable_field, 0);
    EXPECT_EQ(event.modifiers, 0u);
    ASSERT_EQ(system.tracked.size(), 1u);  // the key state saw the message first
    EXPECT_EQ(system.tracked[0].message, c.message);
    EXPECT_EQ(system.tracked[0].wparam, 0x41u);
  }
}

TEST(InputTranslatorTest, ACharacterMessageCarriesItsCharacterAsTheKeyCode) {
  FakeInputSystem system;
  ClickState clicks;
  InputTranslator input(&system, &clicks);
  const CefKeyEvent event = input.KeyEvent(kWmChar, 0x61, 0x001E0001, 0);
  EXPECT_EQ(event.type, KEYEVENT_CHAR);
  EXPECT_EQ(event.windows_key_code, 0x61);
  EXPECT_EQ(event.character, 0);
  // The key modifiers read wparam as a virtual key for every message, so
  // 'a' (0x61, VK_NUMPAD1) is flagged as a key-pad key.
  EXPECT_EQ(event.modifiers, uint32_t(EVENTFLAG_IS_KEY_PAD));
}

// Host bits 1, 2 and 4 add shift, control and alt, OR'ed with the key state's flags. 5 is shift |
// alt, and a held control key adds the third flag. Bit 8 is ignored.
TEST(InputTranslatorTest, HostModifierBitsAddToTheKeyState) {
  struct Case {
    uint64_t host;
    std::map<int, int16_t> keys;
    uint32_t flags;
  };
  const Case cases[] = {
      {1, {}, EVENTFLAG_SHIFT_DOWN},
      {2, {}, EVENTFLAG_CONTROL_DOWN},
      {4, {}, EVENTFLAG_ALT_DOWN},
      {5, {}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_ALT_DOWN},
      {5, {{0x11, kDown}}, EVENTFLAG_SHIFT_DOWN | EVENTFLAG_ALT_DOWN | EVENTFLAG_CONTROL_DOWN},
      {8, {}, 0},  // only three bits mean something
      {0, {{0x10, kDown}}, EVENTFLAG_SHIFT_DOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    FakeInputSystem system;
    system.keys = c.keys;
    ClickState clicks;
    InputTranslator input(&system, &clicks);
    // wparam 'A' with lparam 0 means no key-pad or side flag joins the expected flags.
    EXPECT_EQ(input.KeyEvent(kWmKeyDown, 'A', 0, c.host).modifiers, c.flags);
  }
}

#ifndef _WIN32
// With the platform's own key state, which on POSIX follows the forwarded
// key messages: a shift press is seen as held, on its side, by its own event.
TEST(InputTranslatorTest, WithThePlatformKeyStateAKeyPressCountsForItsOwnEvent) {
  // The platform key state is shared by the process, so it is cleared before and after, so that
  // this test neither sees nor leaves other tests' keys.
  ipcbase::platform::ResetKeyStateForTesting();
  ClickState clicks;
  InputTranslator input(&InputSystem::Platform(), &clicks);
  // Scan code 0x36 in lparam bits 16..23; the expectation below shows the platform state taking it
  // as the right shift.
  const uint64_t right_shift = uint64_t{0x36} << 16;
  EXPECT_EQ(input.KeyEvent(kWmKeyDown, 0x10, right_shift, 0).modifiers,
            uint32_t(EVENTFLAG_SHIFT_DOWN | EVENTFLAG_IS_RIGHT));
  // Shift is still held from the previous down. 'A' is not a modifier, so no side flag is added.
  EXPECT_EQ(input.KeyEvent(kWmKeyDown, 'A', 0x1E0000, 0).modifiers, uint32_t(EVENTFLAG_SHIFT_DOWN));
  // The up is tracked before the modifiers are read, so shift's own release event already shows
  // shift up and no side.
  EXPECT_EQ(input.KeyEvent(kWmKeyUp, 0x10, right_shift, 0).modifiers, 0u);
  // Caps lock with scan code 0x3A: the platform state counts the press as toggling caps lock on,
  // and the key's own event reports it.
  EXPECT_EQ(input.KeyEvent(kWmKeyDown, 0x14, 0x3A0000, 0).modifiers,
            uint32_t(EVENTFLAG_CAPS_LOCK_ON));
  ipcbase::platform::ResetKeyStateForTesting();
}
#endif  // !_WIN32

}  // namespace
}  // namespace vemo
