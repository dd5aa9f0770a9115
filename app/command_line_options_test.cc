/*
 * Checks the argument parser and the space decoder against worked inputs: letter case, the
 * "--type" prefix, pid parsing, the limit on each value, and the UTF-8 byte limit on channel
 * names.
 */
#include "app/command_line_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ipc/base/utf_string_conversions.h"

namespace vemo {
namespace {

// Applies the arguments in order to default options, so later ones overwrite earlier ones; an
// argument with no known prefix, such as the program name, changes nothing.
CommandLineOptions Parse(const std::vector<std::string>& arguments) {
  CommandLineOptions options;
  for (const std::string& argument : arguments) ApplyArgument(ipcbase::UTF8ToUTF16(argument), &options);
  return options;
}

TEST(CommandLineOptionsTest, ReadsTheFourOptionsInAnyLetterCase) {
  CommandLineOptions options = Parse({"vemo-subprocess.exe", "--VEMO_PID=4242",
                                      "--Vemo_Ipc_Channel_Name=abc", "--vemo_HOME_dir=C:/x",
                                      "--disable-gpu"});
  EXPECT_TRUE(options.is_browser);
  EXPECT_EQ(options.parent_pid, 4242u);
  EXPECT_EQ(options.channel_name, "abc");
  EXPECT_EQ(options.home_dir, u"C:/x");
}

TEST(CommandLineOptionsTest, AnyArgumentBeginningWithTypeMakesAChild) {
  for (const char* argument : {"--type=renderer", "--type", "--TYPE=gpu-process", "--typewriter"}) {
    EXPECT_FALSE(Parse({"p", argument}).is_browser) << argument;
  }
  // A single leading dash does not match "--type", so the process stays the browser.
  EXPECT_TRUE(Parse({"p", "-type=renderer"}).is_browser);
}

// Each case's last argument decides. " 17" and "+5" parse because strtoull skips white space and
// takes a sign, and "-1" wraps to 0xFFFFFFFF. "x" or an empty value fails and keeps the earlier 9.
TEST(CommandLineOptionsTest, PidParsesAsUnsignedAndKeepsItsValueWhenNothingParses) {
  struct Case {
    std::vector<std::string> arguments;
    uint32_t pid;
  } cases[] = {
      {{"--vemo_pid=17"}, 17},
      {{"--vemo_pid= 17"}, 17},
      {{"--vemo_pid=17abc"}, 17},
      {{"--vemo_pid=+5"}, 5},
      {{"--vemo_pid=-1"}, 0xFFFFFFFFu},
      {{"--vemo_pid=9", "--vemo_pid=x"}, 9},
      {{"--vemo_pid=9", "--vemo_pid="}, 9},
      {{"--vemo_pid=9", "--vemo_pid=10"}, 10},
      {{"--vemo_pid=0"}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.arguments).parent_pid, c.pid) << c.arguments.back();
  }
}

TEST(CommandLineOptionsTest, ValuesAreCutToTheirLimits) {
  // 70 units are cut to 63 before conversion; ASCII letters are one byte each, so the byte limit
  // is not reached.
  std::string long_name(70, 'n');
  EXPECT_EQ(Parse({"--vemo_ipc_channel_name=" + long_name}).channel_name, std::string(63, 'n'));
  std::string long_dir(300, 'd');
  EXPECT_EQ(Parse({"--vemo_home_dir=" + long_dir}).home_dir, std::u16string(259, u'd'));
  // The pid's digits beyond the 63rd unit are not read.
  EXPECT_EQ(Parse({"--vemo_pid=" + std::string(62, '0') + "12"}).parent_pid, 1u);
}

TEST(CommandLineOptionsTest, AChannelNameWhoseUtf8FormExceeds63BytesIsRefused) {
  // 30 two-byte letters fit (60 bytes); 32 do not (64 bytes).
  std::string fits, too_long;
  for (int i = 0; i < 30; ++i) fits += "\xC3\xA9";
  for (int i = 0; i < 32; ++i) too_long += "\xC3\xA9";
  EXPECT_EQ(Parse({"--vemo_ipc_channel_name=" + fits}).channel_name, fits);
  // The refused 32-letter name replaces the accepted 30-letter one with an empty string rather
  // than leaving it in place.
  EXPECT_EQ(Parse({"--vemo_ipc_channel_name=" + fits, "--vemo_ipc_channel_name=" + too_long})
                .channel_name,
            "");
}

// For "*%20*%20*" the first match is at 0 and the search resumes at 5, where only "%20*" is left,
// so the output is a space followed by "%20*".
TEST(CommandLineOptionsTest, SpacesAreDecodedLeftToRightWithoutRescanning) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"C:/Program*%20*Files/Game", u"C:/Program Files/Game"},
      {u"*%20*%20*", u" %20*"},
      {u"a*%20**%20*b", u"a  b"},
      {u"no spaces", u"no spaces"},
      {u"*%20", u"*%20"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeSpaces(c.in), c.out);
  }
}

}  // namespace
}  // namespace vemo
