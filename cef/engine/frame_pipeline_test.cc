#include "cef/engine/frame_pipeline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cef/engine/png_test_util.h"
#include "cef/engine/resource_loader.h"

namespace cef_engine {
namespace {

constexpr auto kDeadline = std::chrono::seconds(30);
constexpr int kBrowser = 7;

// A frame of one colour (RGBA, opaque) with an optional square of another,
// as the engine sends it: a base64 PNG.
struct TestFrame {
  int width;
  int height;
  uint8_t shade;
  int square_x = -1, square_y = -1, square_size = 0;
  uint8_t square_shade = 0;

  std::vector<uint8_t> Rgba() const {
    std::vector<uint8_t> px(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool in_square = x >= square_x && x < square_x + square_size && y >= square_y &&
                               y < square_y + square_size;
        uint8_t* p = &px[(static_cast<size_t>(y) * width + x) * 4];
        p[0] = in_square ? square_shade : shade;
        p[1] = 0;
        p[2] = 0;
        p[3] = 255;
      }
    }
    return px;
  }
  std::string Base64Png() const {
    std::vector<uint8_t> png = test::EncodePng(width, height, 4, Rgba(), {2});
    return EncodeBase64(std::string(png.begin(), png.end()));
  }
  // The red value of the BGRA pixel (x, y) of a painted frame.
  static uint8_t RedAt(const Bitmap& b, int x, int y) { return b.row(y)[x * 4 + 2]; }
};

// Plays the UI thread: counts the pipeline's "ready" calls and takes paints.
class PaintTaker {
 public:
  // Adds the test's browser and starts the decoder.
  void Watch(int max_width, int max_height, int frame_rate) {
    pipeline.AddBrowser(kBrowser, max_width, max_height, frame_rate);
    pipeline.Start();
  }

  // Waits for a ready call and takes the paint; false at the deadline.
  bool NextPaint(FramePipeline::Paint* out) {
    {
      std::unique_lock<std::mutex> hold(lock_);
      if (!wake_.wait_for(hold, kDeadline, [&] { return ready_calls_ > taken_; })) return false;
      ++taken_;
    }
    return pipeline.TakePaint(kBrowser, out);
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  int ready_calls_ = 0;
  int taken_ = 0;

 public:
  // Last, so that its decoder has stopped before the members it calls.
  FramePipeline pipeline{[this](int browser_id) {
    std::lock_guard<std::mutex> hold(lock_);
    EXPECT_EQ(browser_id, kBrowser);
    ++ready_calls_;
    wake_.notify_all();
  }};
};

class FramePipelineRateTest : public testing::TestWithParam<int> {};

// The engine is asked for every frame and the pipeline keeps the rate, so
// the last frame of a burst (a page that then stops changing) must always
// be painted, whatever the rate, and however fast the frames came.
TEST_P(FramePipelineRateTest, TheLastFrameOfABurstIsAlwaysPainted) {
  PaintTaker ui;
  ui.Watch(32, 24, GetParam());
  ui.pipeline.Submit(kBrowser, TestFrame{32, 24, 1}.Base64Png());
  FramePipeline::Paint paint;
  ASSERT_TRUE(ui.NextPaint(&paint));

  std::vector<std::string> burst;
  for (uint8_t shade = 2; shade <= 40; ++shade) burst.push_back(TestFrame{32, 24, shade}.Base64Png());
  std::thread engine([&] {
    for (std::string& frame : burst) ui.pipeline.Submit(kBrowser, std::move(frame));
  });
  // Paints may skip frames of the burst but must end on its last one.
  while (TestFrame::RedAt(*paint.frame, 0, 0) != 40) {
    ASSERT_TRUE(ui.NextPaint(&paint)) << "last painted shade "
                                      << int{TestFrame::RedAt(*paint.frame, 0, 0)};
    ASSERT_EQ(paint.dirty_rects.size(), 1u);
    EXPECT_EQ(paint.dirty_rects[0], CefRect(0, 0, 32, 24));
  }
  engine.join();
  const FramePipeline::Stats stats = ui.pipeline.stats();
  EXPECT_EQ(stats.frames_received, 40u);
  EXPECT_EQ(stats.frames_decoded + stats.frames_replaced, 40u);
  EXPECT_EQ(stats.frames_failed, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, FramePipelineRateTest, testing::Values(60, 30, 5),
                         [](const testing::TestParamInfo<int>& rate) {
                           return "At" + std::to_string(rate.param) + "fps";
                         });

TEST(FramePipelineTest, RectanglesAreAgainstTheFrameTheUiTook) {
  PaintTaker ui;
  ui.Watch(64, 48, 60);
  ui.pipeline.Submit(kBrowser, TestFrame{64, 48, 9}.Base64Png());
  FramePipeline::Paint paint;
  ASSERT_TRUE(ui.NextPaint(&paint));
  ui.pipeline.Submit(kBrowser, TestFrame{64, 48, 9, 10, 20, 5, 200}.Base64Png());
  ASSERT_TRUE(ui.NextPaint(&paint));
  ASSERT_EQ(paint.dirty_rects.size(), 1u);
  EXPECT_EQ(paint.dirty_rects[0], CefRect(10, 20, 5, 5));
  EXPECT_EQ(TestFrame::RedAt(*paint.frame, 12, 22), 200);
  EXPECT_EQ(TestFrame::RedAt(*paint.frame, 9, 22), 9);
}

TEST(FramePipelineTest, FramesAreCroppedToTheViewAndANewSizeRepaintsAll) {
  PaintTaker ui;
  ui.Watch(30, 20, 60);
  ui.pipeline.Submit(kBrowser, TestFrame{40, 30, 3}.Base64Png());
  FramePipeline::Paint paint;
  ASSERT_TRUE(ui.NextPaint(&paint));
  EXPECT_EQ(paint.frame->width, 30);
  EXPECT_EQ(paint.frame->height, 20);
  ui.pipeline.SetMaxSize(kBrowser, 20, 10);
  ui.pipeline.Submit(kBrowser, TestFrame{40, 30, 3}.Base64Png());
  ASSERT_TRUE(ui.NextPaint(&paint));
  ASSERT_EQ(paint.dirty_rects.size(), 1u);
  EXPECT_EQ(paint.dirty_rects[0], CefRect(0, 0, 20, 10));
}

TEST(FramePipelineTest, AnUndecodableFrameIsDroppedAndTheNextOneStillPaints) {
  PaintTaker ui;
  ui.Watch(16, 16, 60);
  ui.pipeline.Submit(kBrowser, "not base64 at all!");
  ui.pipeline.Submit(kBrowser, EncodeBase64("\x89PNG but nothing after"));
  ui.pipeline.Submit(kBrowser, TestFrame{16, 16, 77}.Base64Png());
  FramePipeline::Paint paint;
  ASSERT_TRUE(ui.NextPaint(&paint));
  EXPECT_EQ(TestFrame::RedAt(*paint.frame, 5, 5), 77);
  const FramePipeline::Stats stats = ui.pipeline.stats();
  EXPECT_EQ(stats.frames_failed + stats.frames_replaced, 2u);
}

TEST(FramePipelineTest, FramesOfUnknownOrRemovedBrowsersAreDropped) {
  PaintTaker ui;
  ui.pipeline.Start();
  ui.pipeline.Submit(kBrowser, TestFrame{8, 8, 1}.Base64Png());
  ui.pipeline.AddBrowser(kBrowser, 8, 8, 60);
  ui.pipeline.RemoveBrowser(kBrowser);
  ui.pipeline.Submit(kBrowser, TestFrame{8, 8, 1}.Base64Png());
  EXPECT_EQ(ui.pipeline.stats().frames_received, 0u);
  FramePipeline::Paint paint;
  EXPECT_FALSE(ui.pipeline.TakePaint(kBrowser, &paint));
}

}  // namespace
}  // namespace cef_engine
