/*
 * Tests the input translation. Virtual keys and modifier flags map to DOM values, character and
 * key events become dispatchKeyEvent parameters, and surrogate halves from separate events join
 * into one character. Mouse coordinates scale to window pixels. PageInput's tests record the
 * commands it sends through a sink and check their order and contents. They also check that the
 * state between calls (held buttons, focus, a waiting surrogate) changes what later calls send.
 */
#include "cef/engine/input_events.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "cef/engine/key_codes.h"

namespace cef_engine {
namespace {

// Each row gives the DOM key, code, location and typed text for a virtual key and flags. Shift and
// Caps Lock cancel each other, so both together type lowercase. Location is 1 for left, 2 for
// right and 3 for keypad keys, and an unknown key gives "Unidentified" with an empty code and no
// text.
TEST(KeyCodesTest, VirtualKeysGiveDomKeyCodeAndLocation) {
  struct Case {
    int vk;
    uint32_t flags;
    const char* key;
    const char* code;
    int location;
    std::u16string text;
  } cases[] = {
      {'A', 0, "a", "KeyA", 0, u"a"},
      {'A', EVENTFLAG_SHIFT_DOWN, "A", "KeyA", 0, u"A"},
      {'A', EVENTFLAG_CAPS_LOCK_ON, "A", "KeyA", 0, u"A"},
      {'A', EVENTFLAG_CAPS_LOCK_ON | EVENTFLAG_SHIFT_DOWN, "a", "KeyA", 0, u"a"},
      {'1', 0, "1", "Digit1", 0, u"1"},
      {'1', EVENTFLAG_SHIFT_DOWN, "!", "Digit1", 0, u"!"},
      {0x0D, 0, "Enter", "Enter", 0, u"\r"},
      {0x0D, EVENTFLAG_IS_KEY_PAD, "Enter", "NumpadEnter", 3, u"\r"},
      {0x08, 0, "Backspace", "Backspace", 0, u""},
      {0x09, 0, "Tab", "Tab", 0, u""},
      {0x2E, 0, "Delete", "Delete", 0, u""},
      {0x24, 0, "Home", "Home", 0, u""},
      {0x26, 0, "ArrowUp", "ArrowUp", 0, u""},
      {0x26, EVENTFLAG_IS_KEY_PAD, "ArrowUp", "Numpad8", 3, u""},
      {0x61, EVENTFLAG_IS_KEY_PAD, "1", "Numpad1", 3, u"1"},
      {0x6B, EVENTFLAG_IS_KEY_PAD, "+", "NumpadAdd", 3, u"+"},
      {0x10, EVENTFLAG_IS_LEFT, "Shift", "ShiftLeft", 1, u""},
      {0x10, EVENTFLAG_IS_RIGHT, "Shift", "ShiftRight", 2, u""},
      {0x11, EVENTFLAG_IS_RIGHT, "Control", "ControlRight", 2, u""},
      {0x12, EVENTFLAG_IS_LEFT, "Alt", "AltLeft", 1, u""},
      {0x5B, 0, "Meta", "MetaLeft", 1, u""},
      {0x70, 0, "F1", "F1", 0, u""},
      {0x7B, 0, "F12", "F12", 0, u""},
      {0xBA, EVENTFLAG_SHIFT_DOWN, ":", "Semicolon", 0, u":"},
      {0xDE, 0, "'", "Quote", 0, u"'"},
      {0x20, 0, " ", "Space", 0, u" "},
      {0xFF, 0, "Unidentified", "", 0, u""},
  };
  for (const Case& c : cases) {
    DomKey dom = DomKeyForVirtualKey(c.vk, c.flags);
    EXPECT_EQ(dom.key, c.key) << "vk " << c.vk;
    EXPECT_EQ(dom.code, c.code) << "vk " << c.vk;
    EXPECT_EQ(dom.location, c.location) << "vk " << c.vk;
    EXPECT_EQ(dom.text, c.text) << "vk " << c.vk;
  }
}

// The DevTools bits are Alt 1, Control 2, Meta 4 and Shift 8. Mouse-button and lock flags drop
// out, so Shift | Control plus a mouse button and Num Lock still gives 8 + 2 = 10.
TEST(KeyCodesTest, ModifierBits) {
  EXPECT_EQ(DevToolsModifiers(0), 0);
  EXPECT_EQ(DevToolsModifiers(EVENTFLAG_ALT_DOWN), 1);
  EXPECT_EQ(DevToolsModifiers(EVENTFLAG_CONTROL_DOWN), 2);
  EXPECT_EQ(DevToolsModifiers(EVENTFLAG_COMMAND_DOWN), 4);
  EXPECT_EQ(DevToolsModifiers(EVENTFLAG_SHIFT_DOWN), 8);
  EXPECT_EQ(DevToolsModifiers(EVENTFLAG_SHIFT_DOWN | EVENTFLAG_CONTROL_DOWN |
                              EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_NUM_LOCK_ON),
            10);
}

// With character left 0 the unit comes from windows_key_code, and windowsVirtualKeyCode is that
// unit's code point. Once character is set it wins, and Shift shows up as modifier bit 8.
TEST(InputEventsTest, CharacterEventsCarryTheCharacter) {
  CefKeyEvent e;
  e.type = KEYEVENT_CHAR;
  e.windows_key_code = 0x61;  // WM_CHAR 'a' with character left 0
  Json p = KeyEventParams(e);
  EXPECT_EQ(p["type"], "char");
  EXPECT_EQ(p["text"], "a");
  EXPECT_EQ(p["windowsVirtualKeyCode"], 0x61);
  e.character = 0x00E9;  // é
  e.windows_key_code = 0xE9;
  e.modifiers = EVENTFLAG_SHIFT_DOWN;
  p = KeyEventParams(e);
  EXPECT_EQ(p["text"], "\xC3\xA9");
  EXPECT_EQ(p["modifiers"], 8);
}

// Each case runs a fresh joiner over the units and collects everything typed in order. A high
// surrogate followed by a non-low unit, a second high surrogate or a lone low all type U+FFFD. A
// high surrogate left at the end types nothing.
TEST(InputEventsTest, SurrogateHalvesFromTwoCharEventsTypeOneCharacter) {
  const char16_t high = 0xD83D;  // U+1F600, as Windows sends it
  const char16_t low = 0xDE00;
  struct Case {
    const char* what;
    std::vector<char16_t> units;
    std::vector<std::u16string> typed;
  } cases[] = {
      {"plain", {u'a', u'b'}, {u"a", u"b"}},
      {"pair", {high, low}, {u"\U0001F600"}},
      {"pair between letters", {u'a', high, low, u'b'}, {u"a", u"\U0001F600", u"b"}},
      {"high then letter", {high, u'a'}, {u"\uFFFD", u"a"}},
      {"two highs then low", {high, high, low}, {u"\uFFFD", u"\U0001F600"}},
      {"lone low", {low, u'a'}, {u"\uFFFD", u"a"}},
      {"high waits", {high}, {}},
  };
  for (const Case& c : cases) {
    CharacterJoiner joiner;
    std::vector<std::u16string> typed;
    for (char16_t unit : c.units) {
      for (std::u16string& text : joiner.Add(unit)) typed.push_back(std::move(text));
    }
    EXPECT_EQ(typed, c.typed) << c.what;
  }
}

// The two-unit text ignores unmodified_character, so unmodifiedText equals text: the UTF-8 bytes
// of U+1F600. CharacterOf still gives only the low unit, because character is 0 and
// windows_key_code holds DE00.
TEST(InputEventsTest, CharEventOfAPairTypesTheCharacterWithItsCodePoint) {
  CefKeyEvent e;
  e.type = KEYEVENT_CHAR;
  e.windows_key_code = 0xDE00;
  e.unmodified_character = 0xDE00;
  Json p = CharEventParams(e, u"\U0001F600");
  EXPECT_EQ(p["type"], "char");
  EXPECT_EQ(p["text"], "\xF0\x9F\x98\x80");
  EXPECT_EQ(p["unmodifiedText"], "\xF0\x9F\x98\x80");
  EXPECT_EQ(p["windowsVirtualKeyCode"], 0x1F600);
  EXPECT_EQ(CharacterOf(e), 0xDE00);
}

// The raw key-down has bit 30 set in native_key_code, so it reports autoRepeat, and its keypad
// flag gives NumpadEnter at location 3. The key-up with the same bit reports no autoRepeat. A
// keyDown with Shift types "B", while with Control it types nothing.
TEST(InputEventsTest, KeyDownAndUpCarryKeyCodeAndFlags) {
  CefKeyEvent e;
  e.type = KEYEVENT_RAWKEYDOWN;
  e.windows_key_code = 0x0D;
  e.native_key_code = 0x011C0001 | (1 << 30);  // repeat bit set
  e.modifiers = EVENTFLAG_IS_KEY_PAD;
  e.is_system_key = 1;
  Json p = KeyEventParams(e);
  EXPECT_EQ(p["type"], "rawKeyDown");
  EXPECT_EQ(p["key"], "Enter");
  EXPECT_EQ(p["code"], "NumpadEnter");
  EXPECT_EQ(p["location"], 3);
  EXPECT_EQ(p["isKeypad"], true);
  EXPECT_EQ(p["autoRepeat"], true);
  EXPECT_EQ(p["isSystemKey"], true);
  EXPECT_FALSE(p.contains("text"));  // the WM_CHAR that follows types it

  e.type = KEYEVENT_KEYUP;
  p = KeyEventParams(e);
  EXPECT_EQ(p["type"], "keyUp");
  EXPECT_FALSE(p.contains("autoRepeat"));

  CefKeyEvent down;
  down.type = KEYEVENT_KEYDOWN;
  down.windows_key_code = 'B';
  down.modifiers = EVENTFLAG_SHIFT_DOWN;
  p = KeyEventParams(down);
  EXPECT_EQ(p["type"], "keyDown");
  EXPECT_EQ(p["text"], "B");
  down.modifiers = EVENTFLAG_CONTROL_DOWN;
  p = KeyEventParams(down);
  EXPECT_FALSE(p.contains("text"));  // shortcuts type nothing
}

// What a page's input sends, as (method, params) in order.
struct SentCommands {
  // Commands in the order the sink received them.
  std::vector<std::pair<std::string, Json>> sent;
  // The sink captures this, so the SentCommands object must outlive the PageInput that holds it.
  PageInput::Sink Sink() {
    return [this](std::string_view method, Json params) {
      sent.emplace_back(std::string(method), std::move(params));
    };
  }
};

// Press left at x 10 (scale 1), then move to x 30 at scale 2, so the move reports x 60. The move's
// flags hold no button, so "left" comes only from the remembered buttons_. The first capture loss
// releases left at x 30 with buttons 0, and the second finds nothing held, giving three commands
// in all.
TEST(PageInputTest, HeldButtonsFollowThePointerAndAreLetGoWhenCaptureIsLost) {
  SentCommands out;
  PageInput input(out.Sink());
  CefMouseEvent at;
  at.x = 10;
  at.y = 20;
  input.MouseClick(at, MBT_LEFT, false, 1, 1);
  at.x = 30;
  input.MouseMove(at, false, 2);
  input.CaptureLost(1);
  input.CaptureLost(1);  // nothing held any more
  ASSERT_EQ(out.sent.size(), 3u);
  EXPECT_EQ(out.sent[0].second["type"], "mousePressed");
  EXPECT_EQ(out.sent[1].second["button"], "left");  // still held while moving
  EXPECT_EQ(out.sent[1].second["buttons"], kLeftButtonBit);
  EXPECT_DOUBLE_EQ(out.sent[1].second["x"].get<double>(), 60.0);
  EXPECT_EQ(out.sent[2].second["type"], "mouseReleased");
  EXPECT_DOUBLE_EQ(out.sent[2].second["x"].get<double>(), 30.0);
  EXPECT_EQ(out.sent[2].second["buttons"], 0);
}

// Focus true is sent, the repeated true is skipped and false is sent: two commands. The high
// surrogate's event sends nothing, and the low one sends one char event with the whole character,
// so three commands in all.
TEST(PageInputTest, FocusIsSentOnlyWhenItChangesAndCharactersAreJoined) {
  SentCommands out;
  PageInput input(out.Sink());
  input.Focus(true);
  input.Focus(true);
  input.Focus(false);
  CefKeyEvent c;
  c.type = KEYEVENT_CHAR;
  for (char16_t unit : {char16_t{0xD83D}, char16_t{0xDE00}}) {
    c.windows_key_code = unit;
    input.Key(c);
  }
  ASSERT_EQ(out.sent.size(), 3u);
  EXPECT_EQ(out.sent[0].first, "Emulation.setFocusEmulationEnabled");
  EXPECT_EQ(out.sent[1].second["enabled"], false);
  EXPECT_EQ(out.sent[2].first, "Input.dispatchKeyEvent");
  EXPECT_EQ(out.sent[2].second["text"], "\xF0\x9F\x98\x80");
}


// Scale 2 doubles both coordinates, including a negative y. Scale 0 falls back to 1, and a click
// count of 0 leaves clickCount out.
TEST(InputEventsTest, MouseCoordinatesAreInWindowPixels) {
  CefMouseEvent e;
  e.x = 144;
  e.y = -72;
  e.modifiers = EVENTFLAG_LEFT_MOUSE_BUTTON | EVENTFLAG_SHIFT_DOWN;
  Json p = MouseEventParams("mousePressed", e, 2, "left", ButtonsFromFlags(e.modifiers), 2);
  EXPECT_DOUBLE_EQ(p["x"].get<double>(), 288.0);
  EXPECT_DOUBLE_EQ(p["y"].get<double>(), -144.0);
  EXPECT_EQ(p["button"], "left");
  EXPECT_EQ(p["buttons"], kLeftButtonBit);
  EXPECT_EQ(p["clickCount"], 2);
  EXPECT_EQ(p["modifiers"], 8);
  p = MouseEventParams("mouseMoved", e, 0, "none", 0, 0);
  EXPECT_DOUBLE_EQ(p["x"].get<double>(), 144.0);
  EXPECT_FALSE(p.contains("clickCount"));
  EXPECT_EQ(ButtonsFromFlags(EVENTFLAG_RIGHT_MOUSE_BUTTON | EVENTFLAG_MIDDLE_MOUSE_BUTTON),
            kRightButtonBit | kMiddleButtonBit);
}

}  // namespace
}  // namespace cef_engine
