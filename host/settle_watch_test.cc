// When vemo-host takes its picture, on a clock of the test's own.
#include "host/settle_watch.h"

#include <gtest/gtest.h>

namespace host {
namespace {

// A page that loaded and painted at t = 100.
SettleWatch LoadedPage() {
  // The tests below rely on 500 being the quiet time: the counters first seen at 100 make this
  // page settle at 600.
  SettleWatch watch(500);
  watch.OnLoading(true, 0);
  watch.OnAddress("file:///demo.html");
  watch.OnCounters({1, 0}, 100);
  watch.OnLoading(false, 100);
  return watch;
}

TEST(SettleWatchTest, SettlesAfterQuietTimeOnceLoadedAndPainted) {
  SettleWatch watch = LoadedPage();
  // A counter reading equal to the last one does not restart the quiet time, so the page still
  // settles at 100 + 500 = 600.
  watch.OnCounters({1, 0}, 300);  // unchanged
  EXPECT_FALSE(watch.Settled(599));
  EXPECT_TRUE(watch.Settled(600));
}

TEST(SettleWatchTest, AMovingCounterRestartsTheQuietTime) {
  SettleWatch watch = LoadedPage();
  // The second counter changes at 550, so the quiet time runs again from there: 550 + 500 = 1050.
  watch.OnCounters({1, 1}, 550);
  EXPECT_FALSE(watch.Settled(1049));
  EXPECT_TRUE(watch.Settled(1050));
}

TEST(SettleWatchTest, NotWhileLoadingOrBeforeAnyPaintOrAddress) {
  SettleWatch loading = LoadedPage();
  // Loading again at 200 holds the page unsettled however long the counters stay still.
  loading.OnLoading(true, 200);
  EXPECT_FALSE(loading.Settled(10000));

  SettleWatch unpainted(500);
  unpainted.OnAddress("file:///demo.html");
  // All-zero counters mean nothing has painted, which keeps the page unsettled.
  unpainted.OnCounters({0, 0}, 0);
  unpainted.OnLoading(false, 0);
  EXPECT_FALSE(unpainted.Settled(10000));

  SettleWatch blank(500);
  // While the address is about:blank the page never settles; a real address then settles it at
  // once, because its counters were already quiet long enough.
  blank.OnAddress("about:blank");
  blank.OnCounters({1}, 0);
  blank.OnLoading(false, 0);
  EXPECT_FALSE(blank.Settled(10000));
  blank.OnAddress("https://example.org/");
  EXPECT_TRUE(blank.Settled(10000));
}

}  // namespace
}  // namespace host

namespace host {
namespace {

TEST(SettleWatchTest, RestartWaitsForTheQuietTimeAgain) {
  SettleWatch watch = LoadedPage();
  EXPECT_TRUE(watch.Settled(600));
  // After Restart(700) the page waits a full quiet time again, until 700 + 500 = 1200.
  watch.Restart(700);
  EXPECT_FALSE(watch.Settled(1199));
  EXPECT_TRUE(watch.Settled(1200));
}

}  // namespace
}  // namespace host
