// Which launch requests name an address that may be opened.
#include "browser/external_browser_launch.h"

#include <gtest/gtest.h>

#include <string>

namespace vemo {
namespace {

constexpr char kPrefix[] = "VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/";

TEST(ExternalBrowserLaunchTest, ThePrefixIsThirtyThreeCharacters) {
  EXPECT_EQ(kLaunchExternalBrowserPrefix.size(), 33u);
}

// Every allowed domain D is judged alike; "D" in a case stands for it.
TEST(ExternalBrowserLaunchTest, HostsOfEachAllowedDomain) {
  struct Case {
    const char* target;  // after the prefix, with D for the domain
    bool launches;
  };
  const Case cases[] = {
      {"https://D/", true},                   // exact
      {"http://D/", true},                    // either web scheme
      {"https://www.D/news?id=3", true},      // one more label
      {"https://a.b.D/", true},               // more labels
      {"https://D", true},                    // no path: judged on all after "//"
      {"https://www.D", true},
      {"https://xD/", false},                 // no dot before the domain
      {"https://evilD", false},
      {"https://D.evil.example/", false},     // the domain as a prefix of another
      {"https://D:8080/", false},             // a port stays in the host part
      {"https://D:8080", false},
      {"https://user@D/", false},             // a user name stays in it too
      {"https://user@www.D/", true},          // ...and a dot still comes before D
      {"ftp://D/", false},                    // other schemes
      {"file://D/", false},
      {"javascript://D/", false},
      {"HTTPS://D/", false},                  // case-sensitive
      {"https:/D/", false},
      {"//D/", false},
      {"D/", false},
      {"https://evil.example?.D/", false},    // a browser ends the host at ?, # or \ .
      {"https://evil.example#.D", false},
      {"https://evil.example\\.D/", false},
      {"https://evil.example/.D/", false},    // the host part ends at the first /
      {"https:///D/", false},
  };
  for (std::string_view domain : kExternalBrowserDomains) {
    for (const Case& c : cases) {
      std::string target = c.target;
      target.replace(target.find('D'), 1, domain);
      SCOPED_TRACE(target);
      std::optional<std::string> result = ExternalBrowserTarget(kPrefix + target);
      if (c.launches) {
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, target) << "the whole target, path and query included";
      } else {
        EXPECT_FALSE(result.has_value()) << *result;
      }
    }
  }
}

TEST(ExternalBrowserLaunchTest, WithoutThePrefixNothingLaunches) {
  const std::string target = "https://" + std::string(kExternalBrowserDomains[0]) + "/";
  for (const std::string& tail : {target, "VEMO_LAUNCH_EXTERNAL_WEB_BROWSER" + target,
                                  "vemo_launch_external_web_browser/" + target,
                                  "x" + std::string(kPrefix) + target, std::string(kPrefix)}) {
    SCOPED_TRACE(tail);
    EXPECT_FALSE(ExternalBrowserTarget(tail).has_value());
  }
}

TEST(ExternalBrowserLaunchTest, TheDomainsAreThreeDistinctNames) {
  EXPECT_EQ(kExternalBrowserDomains.size(), 3u);
  for (size_t i = 0; i < kExternalBrowserDomains.size(); ++i) {
    EXPECT_FALSE(kExternalBrowserDomains[i].empty());
    EXPECT_NE(kExternalBrowserDomains[i].find('.'), std::string_view::npos);
    for (size_t j = i + 1; j < kExternalBrowserDomains.size(); ++j) {
      EXPECT_NE(kExternalBrowserDomains[i], kExternalBrowserDomains[j]);
    }
  }
}

}  // namespace
}  // namespace vemo
