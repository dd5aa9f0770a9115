// vemo-host's command line: good lines and the errors of bad ones.
#include "host/host_options.h"

#include <gtest/gtest.h>

#include <cmath>

namespace host {
namespace {

using ReturnVal = ViewHostMsg_OnJavascriptCallback_ReturnVal;

// With no arguments every field keeps its HostOptions default and CheckTogether passes, since
// 1024x768 at tile 64 stays within the tile limit. HostUsage repeats these defaults as literals,
// so a change here must go there too.
TEST(HostOptionsTest, DefaultsWithoutArguments) {
  HostOptionsResult parsed = ParseHostOptions({});
  ASSERT_EQ(parsed.error, "");
  const HostOptions& o = parsed.options;
  EXPECT_EQ(o.url, "");
  EXPECT_EQ(o.width, 1024);
  EXPECT_EQ(o.height, 768);
  EXPECT_EQ(o.scale, 1.0f);
  EXPECT_EQ(o.tile, 64);
  EXPECT_TRUE(o.bindings.empty());
  EXPECT_TRUE(o.replies.empty());
  EXPECT_TRUE(o.achievements.empty());
  EXPECT_EQ(o.out, "vemo-host.png");
  EXPECT_EQ(o.seconds, 10.0);
  EXPECT_FALSE(o.json);
  EXPECT_FALSE(o.help);
}

// Each option appears once, some with a separate value and some after '='. The URL's own '=' does
// no harm because it comes as a separate argument, and "3=a b.png" keeps a space in a file name.
// --click=799,599 is the last pixel of the 800x600 view and is accepted because CheckTogether sees
// the final size.
TEST(HostOptionsTest, EveryOptionInBothForms) {
  HostOptionsResult parsed = ParseHostOptions(
      {"--url", "https://example.org/?a=b", "--size=800x600", "--scale", "1.5", "--tile=32",
       "--bind", "f", "--bind=g:sync", "--reply", "g=int:-7", "--achievement", "3=a b.png",
       "--out=o.png", "--seconds", "2.5", "--json", "--subprocess", "/x/vemo-subprocess",
       "--click", "10,20", "--type", "hi \xe6\xbc\xa2", "--click=799,599"});
  ASSERT_EQ(parsed.error, "");
  const HostOptions& o = parsed.options;
  EXPECT_EQ(o.url, "https://example.org/?a=b");
  EXPECT_EQ(o.width, 800);
  EXPECT_EQ(o.height, 600);
  EXPECT_EQ(o.scale, 1.5f);
  EXPECT_EQ(o.tile, 32);
  EXPECT_EQ(o.bindings, (std::vector<FunctionToBind>{{"f", false}, {"g", true}}));
  ASSERT_EQ(o.replies.count("g"), 1u);
  EXPECT_EQ(o.replies.at("g").type, ReturnVal::TYPE_INT);
  EXPECT_EQ(o.replies.at("g").int_value, -7);
  ASSERT_EQ(o.achievements.count(3), 1u);
  EXPECT_EQ(o.achievements.at(3), "a b.png");
  EXPECT_EQ(o.out, "o.png");
  EXPECT_EQ(o.seconds, 2.5);
  EXPECT_TRUE(o.json);
  EXPECT_EQ(o.subprocess, "/x/vemo-subprocess");
  // Clicks and typing stay in command-line order in one list; typed text keeps its UTF-8 bytes,
  // and a typing entry's x and y stay 0.
  EXPECT_EQ(o.inputs, (std::vector<InputAction>{{InputAction::Kind::kClick, 10, 20, ""},
                                                {InputAction::Kind::kType, 0, 0, "hi \xe6\xbc\xa2"},
                                                {InputAction::Kind::kClick, 799, 599, ""}}));
}

// The second --size replaces the first, and --bind f after f:sync leaves one non-synchronous
// entry. The bool reply replaces the string one, -h is the short form of --help, and --help does
// not stop the parse.
TEST(HostOptionsTest, LaterOptionsWinAndABindingIsKeptOnce) {
  HostOptionsResult parsed =
      ParseHostOptions({"--size", "10x10", "--size", "20x30", "--bind", "f:sync", "--bind", "f",
                        "--reply", "f=string:a", "--reply", "f=bool:true", "-h"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.width, 20);
  EXPECT_EQ(parsed.options.height, 30);
  EXPECT_EQ(parsed.options.bindings, (std::vector<FunctionToBind>{{"f", false}}));
  EXPECT_EQ(parsed.options.replies.at("f").type, ReturnVal::TYPE_BOOL);
  EXPECT_TRUE(parsed.options.help);
}

// Messages are compared exactly, so rewording one in host_options.cc means updating its case.
// "--url" with nothing after it fails in ParseHostOptions, while "--url=" fails in NotEmpty.
// "--tile 4" fails only in CheckTogether, against the default view, and "--click 1024,5" passes
// AddClick but fails the bounds check on the final size.
TEST(HostOptionsTest, BadLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--frobnicate=1"}, "unknown option '--frobnicate'"},
      {{"page.html"}, "unexpected argument 'page.html'"},
      {{"--url"}, "--url needs a value"},
      {{"--url="}, "--url wants a value"},
      {{"--json=yes"}, "--json takes no value"},
      {{"--size", "800"}, "--size wants WIDTHxHEIGHT, each 1 to 16384, not '800'"},
      {{"--size", "0x600"}, "--size wants WIDTHxHEIGHT, each 1 to 16384, not '0x600'"},
      {{"--size", "800x-6"}, "--size wants WIDTHxHEIGHT, each 1 to 16384, not '800x-6'"},
      {{"--size", "20000x10"}, "--size wants WIDTHxHEIGHT, each 1 to 16384, not '20000x10'"},
      {{"--size", "80x60x"}, "--size wants WIDTHxHEIGHT, each 1 to 16384, not '80x60x'"},
      {{"--scale", "0"}, "--scale wants a number above 0 and at most 100, not '0'"},
      {{"--scale", "nan"}, "--scale wants a number above 0 and at most 100, not 'nan'"},
      {{"--scale", "1x"}, "--scale wants a number above 0 and at most 100, not '1x'"},
      {{"--tile", "0"}, "--tile wants a whole number of pixels of 1 or more, not '0'"},
      {{"--tile", "+8"}, "--tile wants a whole number of pixels of 1 or more, not '+8'"},
      {{"--tile", "4"},
       "--tile 4 makes 49152 tiles of a 1024x768 view; at most 16384 fit: use larger tiles"},
      {{"--size", "1920x1080", "--tile", "8"},
       "--tile 8 makes 32400 tiles of a 1920x1080 view; at most 16384 fit: use larger tiles"},
      {{"--bind", ""}, "--bind wants a function name"},
      {{"--bind", ":sync"}, "--bind wants a function name"},
      {{"--bind", "f:async"}, "--bind wants NAME or NAME:sync, not 'f:async'"},
      {{"--reply", "f"}, "--reply wants NAME=TYPE:VALUE, not 'f'"},
      {{"--reply", "=int:1"}, "--reply wants NAME=TYPE:VALUE, not '=int:1'"},
      {{"--reply", "f=int"},
       "--reply f: wants TYPE:VALUE with TYPE string, bool, int or double, not 'int'"},
      {{"--reply", "f=float:1"}, "--reply f: unknown type 'float' (string, bool, int or double)"},
      {{"--reply", "f=int:3000000000"},
       "--reply f: int wants a 32-bit whole number, not '3000000000'"},
      {{"--reply", "f=bool:yes"}, "--reply f: bool wants true or false, not 'yes'"},
      {{"--reply", "f=double:inf"}, "--reply f: double wants a finite number, not 'inf'"},
      {{"--achievement", "x=a.png"},
       "--achievement wants ID=FILE.png with a number ID, not 'x=a.png'"},
      {{"--achievement", "1="}, "--achievement wants ID=FILE.png with a number ID, not '1='"},
      {{"--achievement", "-1=a.png"},
       "--achievement wants ID=FILE.png with a number ID, not '-1=a.png'"},
      {{"--seconds", "0"}, "--seconds wants a number of seconds above 0 (at most a day), not '0'"},
      {{"--seconds", "-3"},
       "--seconds wants a number of seconds above 0 (at most a day), not '-3'"},
      {{"--out", ""}, "--out wants a value"},
      {{"--click", "10"}, "--click wants X,Y in view pixels, not '10'"},
      {{"--click", "-1,5"}, "--click wants X,Y in view pixels, not '-1,5'"},
      {{"--click", "1,2,3"}, "--click wants X,Y in view pixels, not '1,2,3'"},
      {{"--click", "1024,5"}, "--click 1024,5 is outside the 1024x768 view"},
      {{"--click", "5,768"}, "--click 5,768 is outside the 1024x768 view"},
      {{"--type", ""}, "--type wants some text"},
  };
  // Each failure is labelled with its first argument; every case has at least one, so args[0]
  // exists.
  for (const Case& c : cases) {
    EXPECT_EQ(ParseHostOptions(c.args).error, c.error) << c.args[0];
  }
}

// These forms are accepted: a string split only at its first ':', an empty string, UTF-8 that
// becomes one UTF-16 unit, lower-case false, the most negative int32_t, and a double in exponent
// form (-1.25e2 is -125).
TEST(HostOptionsTest, ReplyValuesOfEveryType) {
  std::string error;
  std::optional<ReturnVal> v = ParseReplyValue("string:a:b c", &error);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, ReturnVal::TYPE_STRING);
  EXPECT_EQ(v->string_value, u"a:b c");
  v = ParseReplyValue("string:", &error);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->string_value, u"");
  v = ParseReplyValue("string:\xe6\xbc\xa2", &error);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->string_value, u"\u6f22");
  v = ParseReplyValue("bool:false", &error);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, ReturnVal::TYPE_BOOL);
  EXPECT_FALSE(v->bool_value);
  v = ParseReplyValue("int:-2147483648", &error);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, ReturnVal::TYPE_INT);
  EXPECT_EQ(v->int_value, INT32_MIN);
  v = ParseReplyValue("double:-1.25e2", &error);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, ReturnVal::TYPE_DOUBLE);
  EXPECT_EQ(v->double_value, -125.0);
  // Each is refused for a different reason: one past INT32_MAX, trailing text, empty values,
  // upper-case TRUE, an unknown type, no ':' at all, and an empty type. Only the empty result is
  // checked, not the message left in error.
  for (const char* bad : {"int:2147483648", "int:1.5", "int:", "double:", "bool:TRUE", "str:x",
                          "", ":x"}) {
    EXPECT_FALSE(ParseReplyValue(bad, &error)) << bad;
  }
}

// Checks only that each listed option name appears somewhere in the text and that the text ends in
// a newline, as the header promises; it also pins the usage exit code at 2.
TEST(HostOptionsTest, UsageNamesEveryOption) {
  const std::string usage = HostUsage();
  for (const char* option : {"--url", "--size", "--scale", "--tile", "--bind", "--reply",
                             "--achievement", "--out", "--seconds", "--json", "--subprocess",
                             "--click", "--type"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  EXPECT_EQ(usage.back(), '\n');
  EXPECT_EQ(kUsageExitCode, 2);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Space, '#' and '%' are percent-encoded, non-ASCII characters are encoded as their UTF-8 bytes,
// and a drive-letter path gets the leading '/' that makes three slashes.
TEST(FileUrlTest, PathsBecomeFileUrls) {
  EXPECT_EQ(FileUrl("/tmp/demo.html"), "file:///tmp/demo.html");
  EXPECT_EQ(FileUrl("/tmp/a b/#x%.html"), "file:///tmp/a%20b/%23x%25.html");
  EXPECT_EQ(FileUrl(std::filesystem::path(u8"/t/\u6f22.html")), "file:///t/%E6%BC%A2.html");
  EXPECT_EQ(FileUrl("C:/x.html"), "file:///C:/x.html");
}

}  // namespace
}  // namespace host
