// Which URLs the interceptor takes, the jobs it makes of them, and the
// launch of an allowed address through a stand-in opener.
#include "browser/resource_interceptor.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "browser/external_browser_launch.h"
#include "browser/image_host_test_double.h"

namespace vemo {
namespace {

// Shared state for the tests. host_ is passed as the owner of every interceptor made here, and
// opened_ collects each address the opener receives, in call order. opener_works_ is what the
// opener returns, so a test can make a launch fail.
class ResourceInterceptorTest : public ::testing::Test {
 protected:
  // Builds a new interceptor on each call. The lambda captures this, so an interceptor must not
  // outlive the fixture, and launches from any of them land in the same opened_.
  ResourceInterceptor Interceptor() {
    return ResourceInterceptor(&host_, [this](const std::string& url) {
      opened_.push_back(url);
      return opener_works_;
    });
  }
  // The achievement number of url's job; none when it is not an image job.
  std::optional<uint32_t> ImageNumber(const std::string& url) {
    // The job is destroyed through its deleter when this function returns; only the id is kept.
    ResourceRequestJobPtr job = Interceptor().CreateJob(url);
    // dynamic_cast tells an image job from a plain one; a null job also gives null here, so both
    // cases read as no number.
    auto* image = dynamic_cast<AchievementImageRequestJob*>(job.get());
    if (!image) return std::nullopt;
    return image->achievement_id();
  }

  test::ImageHost host_;
  std::vector<std::string> opened_;
  bool opener_works_ = true;
};

TEST_F(ResourceInterceptorTest, AchievementImageUrlsAndTheirNumbers) {
  struct Case {
    const char* url;
    std::optional<uint32_t> number;  // none: no image job
  };
  const Case cases[] = {
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", 7},
      {"http://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", 7},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/42.png", 42},      // trailing text ignored
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/42?x=1", 42},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/0", 0},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/007", 7},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/ 7", 7},           // white space skipped
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/\t\n\v\f\r7", 7},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/+7", 7},           // a sign is taken
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/-1", 0xFFFFFFFFu}, // and wraps around
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/-4294967295", 1u},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/4294967295", 0xFFFFFFFFu},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/4294967296", std::nullopt},  // beyond 32 bits
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/99999999999999999999999", std::nullopt},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/abc", std::nullopt},  // letters
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/x7", std::nullopt},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/", std::nullopt},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/-", std::nullopt},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/+-7", std::nullopt},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/ - 7", std::nullopt},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE7", std::nullopt},
      {"https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE//7", std::nullopt},
      {"https://vemo/vemo_get_achievement_image/7", std::nullopt},  // case-sensitive
      {"https://vemo/ VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"https://vemo.example/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},  // "vemo." is no "vemo/"
      {"https://vemo.gg/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"https://vemox/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"https://vemo:443/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"https://VEMO/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"https://www.vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"ftp://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},   // other schemes
      {"file://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"vemo://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"HTTPS://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"https:/vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    // Puts the URL in any failure message, so a failing row is named without stopping the loop.
    SCOPED_TRACE(c.url);
    EXPECT_EQ(ImageNumber(c.url), c.number);
  }
  // No image URL, even a rejected one, may reach the opener.
  EXPECT_TRUE(opened_.empty());
  EXPECT_TRUE(host_.requested_ids().empty()) << "making a job fetches nothing";
}

TEST_F(ResourceInterceptorTest, OtherUrlsGetNoJob) {
  for (const char* url :
       {"https://example.org/", "https://vemo/", "https://vemo/index.html",
        "https://vemo/SOMETHING_ELSE/7", "about:blank", "data:text/plain,vemo/",
        "https://example.org/vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Interceptor().CreateJob(url), nullptr);
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(ResourceInterceptorTest, AnImageJobStreamsTheHostsBytesAsPng) {
  // The host is given four bytes, which the read below expects back unchanged.
  host_.SetImage({'\x89', 'P', 'N', 'G'});
  ResourceRequestJobPtr job = Interceptor().CreateJob("https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/5");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->GetMimeType(), "image/png");
  CefRefPtr<CefStreamReader> stream = job->CreateStreamReader();
  ASSERT_TRUE(stream);
  EXPECT_TRUE(stream->MayBlock());
  EXPECT_TRUE(host_.requested_ids().empty()) << "nothing is fetched before the first read";
  job.reset();  // the stream outlives its job
  char buffer[8];
  // Read counts items of size 1, so 4 means all four bytes came in one call, even though the
  // buffer holds eight.
  ASSERT_EQ(stream->Read(buffer, 1, sizeof buffer), 4u);
  EXPECT_EQ(std::string(buffer, 4), "\x89PNG");
  // The single fetch happened during Read, for achievement 5 taken from the URL.
  EXPECT_EQ(host_.requested_ids(), std::vector<uint32_t>{5});
}

// Checks the base class on its own, since it is what a launch request returns.
TEST_F(ResourceInterceptorTest, APlainJobYieldsNoStreamAndNoType) {
  ResourceRequestJobPtr job(new ResourceRequestJob());
  EXPECT_EQ(job->CreateStreamReader(), nullptr);
  EXPECT_EQ(job->GetMimeType(), "");
  // data and size start non-null and non-zero, so the test sees GetData overwrite them when it
  // fails.
  const void* data = &data;
  size_t size = 99;
  EXPECT_FALSE(job->GetData(&data, &size));
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
}

// A job that holds its bytes gets a stream over them from the base class.
TEST_F(ResourceInterceptorTest, AJobWithDataGetsAStreamOverIt) {
  // Overrides only GetData; CreateStreamReader and GetMimeType stay the base versions.
  class DataJob : public ResourceRequestJob {
   public:
    bool GetData(const void** data, size_t* size) override {
      *data = "abc";
      *size = 3;
      return true;
    }
  };
  ResourceRequestJobPtr job(new DataJob());
  CefRefPtr<CefStreamReader> stream = job->CreateStreamReader();
  ASSERT_TRUE(stream);
  char buffer[4];
  ASSERT_EQ(stream->Read(buffer, 1, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
}

TEST_F(ResourceInterceptorTest, AnAllowedAddressIsOpenedAndTheEngineStillLoadsTheUrl) {
  // Every allowed domain is tried through both schemes of the reserved URL. The address after the
  // launch prefix must reach the opener unchanged, query included.
  for (std::string_view domain : kExternalBrowserDomains) {
    const std::string target = "https://www." + std::string(domain) + "/store?item=4";
    for (const char* scheme : {"https://", "http://"}) {
      // Cleared on each pass, so the check below sees exactly the one launch just made.
      opened_.clear();
      ResourceRequestJobPtr job = Interceptor().CreateJob(
          std::string(scheme) + "vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/" + target);
      ASSERT_TRUE(job) << target;
      EXPECT_EQ(dynamic_cast<AchievementImageRequestJob*>(job.get()), nullptr);
      EXPECT_EQ(job->CreateStreamReader(), nullptr) << "left to the engine";
      EXPECT_EQ(opened_, std::vector<std::string>{target});
    }
  }
}

TEST_F(ResourceInterceptorTest, AnOpenerThatFailsStillLeavesTheUrlToTheEngine) {
  // The opener reports failure. CreateJob only logs a warning for it, so the result is the same
  // plain job with no stream.
  opener_works_ = false;
  ResourceRequestJobPtr job = Interceptor().CreateJob(
      "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://vemo.gg/");
  ASSERT_TRUE(job);
  EXPECT_EQ(job->CreateStreamReader(), nullptr);
  EXPECT_EQ(opened_, std::vector<std::string>{"https://vemo.gg/"});
}

// Both kinds of miss give null. A wrong reserved host or outer scheme fails ReservedTail. A target
// with another host, a port, another scheme or a host placed after "?" is not allowed. Either way
// nothing reaches the opener.
TEST_F(ResourceInterceptorTest, DisallowedAddressesAreNeitherOpenedNorIntercepted) {
  for (const char* url : {
           "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://example.org/",
           "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://notvemo.gg/",
           "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://vemo.gg.example.org/",
           "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://vemo.gg:8443/",
           "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/ftp://vemo.gg/",
           "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://example.org?.vemo.gg/",
           "https://vemo.example/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://vemo.gg/",
           "ftp://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://vemo.gg/",
       }) {
    SCOPED_TRACE(url);
    EXPECT_EQ(Interceptor().CreateJob(url), nullptr);
  }
  EXPECT_TRUE(opened_.empty());
}

}  // namespace
}  // namespace vemo
