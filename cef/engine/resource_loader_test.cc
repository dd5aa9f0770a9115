/*
 * Checks base64 output and error-reason names against fixed expectations.
 */
#include "cef/engine/resource_loader.h"

#include <gtest/gtest.h>

#include <string>

namespace cef_engine {
namespace {

// Inputs of 0 to 6 bytes cover no padding, one '=' and two '='. The byte strings exercise high-bit
// bytes and the '+' and '/' digits.
TEST(EncodeBase64Test, StandardAlphabetWithPadding) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\x00\xff\xfe\x80", 4), "AP/+gA=="},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeBase64(c.in), c.out) << c.out;
}

// Known codes map to their protocol names, and codes with no such name fall back to "Failed".
TEST(FetchErrorReasonTest, NamesTheProtocolsReasonAndFallsBackToFailed) {
  EXPECT_STREQ(FetchErrorReason(ERR_ABORTED), "Aborted");
  EXPECT_STREQ(FetchErrorReason(ERR_ACCESS_DENIED), "AccessDenied");
  EXPECT_STREQ(FetchErrorReason(ERR_NAME_NOT_RESOLVED), "NameNotResolved");
  EXPECT_STREQ(FetchErrorReason(ERR_TIMED_OUT), "TimedOut");
  // Errors the protocol has no name for.
  EXPECT_STREQ(FetchErrorReason(ERR_FILE_TOO_BIG), "Failed");
  EXPECT_STREQ(FetchErrorReason(ERR_FAILED), "Failed");
}

}  // namespace
}  // namespace cef_engine
