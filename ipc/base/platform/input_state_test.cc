/*
 * Tests the input-state functions: the double-click metrics and the key range check on every
 * platform, and on POSIX the key state kept from forwarded key messages. The POSIX fixture clears
 * the process-wide key table before and after each test, since every test in the process shares
 * it. Helpers build lparam values and read KeyState's down bit (15) and toggled bit (0).
 */
#include "ipc/base/platform/input_state.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace ipcbase::platform {
namespace {

// Only positivity is checked, since on Windows the values come from the system's settings.
TEST(InputStateTest, DoubleClickMetricsAreUsable) {
  const DoubleClickMetrics metrics = GetDoubleClickMetrics();
  EXPECT_GT(metrics.width, 0);
  EXPECT_GT(metrics.height, 0);
  EXPECT_GT(metrics.time_ms, 0u);
}

// -1 and 0x100 lie just outside the accepted 0..0xFF.
TEST(InputStateTest, OutOfRangeKeysReadZero) {
  EXPECT_EQ(KeyState(-1), 0);
  EXPECT_EQ(KeyState(0x100), 0);
}

#ifndef _WIN32
// The POSIX stand-in keeps the key state from forwarded key messages.

constexpr uint32_t kKeyDown = 0x0100, kKeyUp = 0x0101, kSysKeyDown = 0x0104,
                   kSysKeyUp = 0x0105, kChar = 0x0102;
constexpr uint64_t kExtended = uint64_t{1} << 24;
// Puts a scan code in bits 16..23, where a key message's lparam carries it.
uint64_t Scan(uint32_t code) { return uint64_t{code} << 16; }

// The cast to uint16_t tests bit 15 without the sign of the int16_t result.
bool Down(int vk) { return (static_cast<uint16_t>(KeyState(vk)) & 0x8000) != 0; }
bool Toggled(int vk) { return (KeyState(vk) & 1) != 0; }

class PosixKeyStateTest : public testing::Test {
 protected:
  void SetUp() override { ResetKeyStateForTesting(); }
  void TearDown() override { ResetKeyStateForTesting(); }
};

TEST_F(PosixKeyStateTest, WindowsDefaultDoubleClickSettings) {
  const DoubleClickMetrics metrics = GetDoubleClickMetrics();
  EXPECT_EQ(metrics.width, 4);
  EXPECT_EQ(metrics.height, 4);
  EXPECT_EQ(metrics.time_ms, 500u);
}

TEST_F(PosixKeyStateTest, KeysGoDownAndUpWithTheirMessages) {
  EXPECT_EQ(KeyState('A'), 0);
  TrackKeyMessage(kKeyDown, 'A', Scan(0x1E));
  EXPECT_EQ(static_cast<uint16_t>(KeyState('A')), 0x8000);
  TrackKeyMessage(kChar, 'a', Scan(0x1E));  // not a key message: no change
  EXPECT_TRUE(Down('A'));
  TrackKeyMessage(kKeyUp, 'A', Scan(0x1E));
  EXPECT_EQ(KeyState('A'), 0);
  TrackKeyMessage(kSysKeyDown, 'F', Scan(0x21));
  EXPECT_TRUE(Down('F'));
  TrackKeyMessage(kSysKeyUp, 'F', Scan(0x21));
  EXPECT_FALSE(Down('F'));
  // A wparam above 0xFF is dropped, not truncated, so its low byte 0x34 stays up.
  TrackKeyMessage(kKeyDown, 0x1234, 0);  // not a virtual key: ignored
  EXPECT_EQ(KeyState(0x34), 0);
}

TEST_F(PosixKeyStateTest, ToggleKeysFlipOnEachPressButNotOnRepeats) {
  for (int vk : {0x14 /*VK_CAPITAL*/, 0x90 /*VK_NUMLOCK*/, 0x91 /*VK_SCROLL*/}) {
    SCOPED_TRACE(vk);
    TrackKeyMessage(kKeyDown, vk, 0);
    // 0x8001: down, and the toggle flipped on by the first press.
    EXPECT_EQ(static_cast<uint16_t>(KeyState(vk)), 0x8001);
    // A down while already held leaves the toggle alone, since only an up-to-down change flips it.
    TrackKeyMessage(kKeyDown, vk, 0);  // auto-repeat
    EXPECT_TRUE(Toggled(vk));
    TrackKeyMessage(kKeyUp, vk, 0);
    EXPECT_EQ(KeyState(vk), 1);
    TrackKeyMessage(kKeyDown, vk, 0);
    TrackKeyMessage(kKeyUp, vk, 0);
    // The second full press flips the toggle back off, leaving 0.
    EXPECT_EQ(KeyState(vk), 0);
  }
  TrackKeyMessage(kKeyDown, 'A', 0);  // other keys never toggle
  TrackKeyMessage(kKeyUp, 'A', 0);
  EXPECT_EQ(KeyState('A'), 0);
}

// One modifier message: the generic key sent, its lparam, the sided key it must mark and the other
// side that must stay up.
struct SideCase {
  const char* name;
  int generic_vk;
  uint64_t lparam;
  int sided_vk;
  int other_side_vk;
};

TEST_F(PosixKeyStateTest, ModifierMessagesMarkTheirSideAndTheGenericKey) {
  // Shift's side comes from the scan code, with 0 counting as left; control and alt take it from
  // the extended bit.
  const SideCase cases[] = {
      {"left shift (scan code 0x2A)", 0x10, Scan(0x2A), 0xA0, 0xA1},
      {"right shift (scan code 0x36)", 0x10, Scan(0x36), 0xA1, 0xA0},
      {"shift without a scan code counts as left", 0x10, 0, 0xA0, 0xA1},
      {"left control", 0x11, Scan(0x1D), 0xA2, 0xA3},
      {"right control (extended)", 0x11, Scan(0x1D) | kExtended, 0xA3, 0xA2},
      {"left alt", 0x12, Scan(0x38), 0xA4, 0xA5},
      {"right alt (extended)", 0x12, Scan(0x38) | kExtended, 0xA5, 0xA4},
  };
  for (const SideCase& c : cases) {
    SCOPED_TRACE(c.name);
    TrackKeyMessage(kKeyDown, c.generic_vk, c.lparam);
    EXPECT_TRUE(Down(c.generic_vk));
    EXPECT_TRUE(Down(c.sided_vk));
    EXPECT_FALSE(Down(c.other_side_vk));
    // The up carries the same lparam, so it clears the same side and leaves the table empty for
    // the next case.
    TrackKeyMessage(kKeyUp, c.generic_vk, c.lparam);
    EXPECT_FALSE(Down(c.generic_vk));
    EXPECT_FALSE(Down(c.sided_vk));
  }
}

TEST_F(PosixKeyStateTest, GenericModifierStaysDownWhileEitherSideIs) {
  TrackKeyMessage(kKeyDown, 0x10, Scan(0x2A));
  TrackKeyMessage(kKeyDown, 0x10, Scan(0x36));
  // Releasing left shift while right shift is held keeps the generic shift down through the right
  // key.
  TrackKeyMessage(kKeyUp, 0x10, Scan(0x2A));
  EXPECT_TRUE(Down(0x10));
  EXPECT_FALSE(Down(0xA0));
  EXPECT_TRUE(Down(0xA1));
  // VK_RSHIFT passes through unchanged and clears the last held side.
  TrackKeyMessage(kKeyUp, 0xA1, 0);  // a sided key message works too
  EXPECT_FALSE(Down(0x10));
}
#endif  // !_WIN32

}  // namespace
}  // namespace ipcbase::platform
