// The window's GetResourceHandler against the scripted engine, which plays
// each request on its IO thread: achievement images are served from the
// host's bytes, everything else is left to the engine, and a fetch that
// waits for the host holds up neither the main thread nor the window's
// messages.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "browser/image_host_test_double.h"
#include "browser/sub_process_window.h"
#include "cef/testing/scripted_engine.h"
#include "protocol/view_messages.h"

namespace vemo {
namespace {

using cef_internal::ServedResource;
using cef_testing::FetchOutcome;
using cef_testing::ScriptedEngine;

class SubProcessWindowResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CefSettings settings;
    settings.windowless_rendering_enabled = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(), settings, nullptr, nullptr));
    engine_ = ScriptedEngine::Get();
    window_ = SubProcessWindow::Create(&host_, 7, 64, 32, 1.0f, {{0, 0, 64, 32}}, "no-such-map");
    CefDoMessageLoopWork();
    ASSERT_TRUE(window_->browser());
    id_ = window_->browser()->GetIdentifier();
  }
  void TearDown() override {
    window_ = nullptr;
    CefShutdown();
  }

  FetchOutcome Fetch(const std::string& url) { return engine_->FetchResource(id_, url); }

  test::ImageHost host_;
  ScriptedEngine* engine_ = nullptr;
  CefRefPtr<SubProcessWindow> window_;
  int id_ = 0;
};

TEST_F(SubProcessWindowResourcesTest, AnAchievementImageIsTheHostsPngAskedOnceOnTheIoThread) {
  const std::string png = "\x89PNG\r\n\x1a\n-image-7";
  host_.SetImage({png.begin(), png.end()});
  FetchOutcome outcome = Fetch("https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/7");
  ASSERT_TRUE(outcome.intercepted);
  EXPECT_EQ(outcome.served.outcome, ServedResource::kServed);
  EXPECT_EQ(outcome.served.status, 200);
  EXPECT_EQ(outcome.served.status_text, "OK");
  EXPECT_EQ(outcome.served.mime_type, "image/png");
  EXPECT_EQ(outcome.served.body, png);
  EXPECT_EQ(host_.requested_ids(), std::vector<uint32_t>{7});
  ASSERT_EQ(host_.request_threads().size(), 1u);
  EXPECT_NE(host_.request_threads()[0], std::this_thread::get_id());
}

TEST_F(SubProcessWindowResourcesTest, AnEmptyOrFailedImageIsAnEmptyPng) {
  for (bool answer_ok : {true, false}) {
    SCOPED_TRACE(answer_ok ? "empty reply" : "failed send");
    host_.SetImage({}, answer_ok);
    FetchOutcome outcome = Fetch("https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/1");
    ASSERT_TRUE(outcome.intercepted);
    EXPECT_EQ(outcome.served.outcome, ServedResource::kServed);
    EXPECT_EQ(outcome.served.status, 200);
    EXPECT_EQ(outcome.served.mime_type, "image/png");
    EXPECT_EQ(outcome.served.body, "");
  }
}

TEST_F(SubProcessWindowResourcesTest, OtherUrlsAndRefusedLaunchesAreLeftToTheEngine) {
  for (const char* url : {"https://example.org/", "https://vemo.example/VEMO_GET_ACHIEVEMENT_IMAGE/7",
                          "https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/abc",
                          "https://vemo/VEMO_LAUNCH_EXTERNAL_WEB_BROWSER/https://example.org/"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(Fetch(url).intercepted);
  }
  EXPECT_TRUE(host_.requested_ids().empty());
}

// While the host keeps an image waiting, the IO thread is blocked in the
// fetch; the main thread still runs the engine's rounds and the window
// still reports to the host.
TEST_F(SubProcessWindowResourcesTest, AFetchWaitingForTheHostStallsNeitherTheMainThreadNorTheWindow) {
  host_.SetImage({'p', 'n', 'g'});
  host_.HoldAnswers();
  std::future<FetchOutcome> fetched = std::async(std::launch::async, [&] {
    return engine_->FetchResource(id_, "https://vemo/VEMO_GET_ACHIEVEMENT_IMAGE/3");
  });
  ASSERT_TRUE(host_.WaitForRequests(1));
  engine_->TitleChange(id_, u"still running");
  CefDoMessageLoopWork();
  std::vector<uint32_t> types = host_.types();
  EXPECT_NE(std::find(types.begin(), types.end(), ViewHostMsg_OnTitleChanged::ID), types.end())
      << "the title was not reported while the image waited";
  host_.ReleaseAnswers();
  FetchOutcome outcome = fetched.get();
  EXPECT_EQ(outcome.served.body, "png");
}

}  // namespace
}  // namespace vemo
