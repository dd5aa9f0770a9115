/*
 * Checks DocumentLoads' bookkeeping: a failed request names its frame and URL once, a finished
 * request yields no failure, statuses belong to a frame until it is forgotten, and only a bounded
 * number of reported ids are remembered.
 */
#include "cef/engine/document_loads.h"

#include <gtest/gtest.h>

#include <string>

namespace cef_engine {
namespace {

TEST(DocumentLoadsTest, AFailureNamesItsFrameAndAddressOnce) {
  DocumentLoads loads;
  loads.RequestSent("r1", "F", "https://a/");
  loads.RequestSent("r2", "F", "https://b/");
  loads.Finished("r2");
  std::optional<DocumentLoads::Request> failed = loads.Failed("r1");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->frame_id, "F");
  EXPECT_EQ(failed->url, "https://a/");
  // A second Failed for the same id finds nothing, so each failure is reported once.
  EXPECT_FALSE(loads.Failed("r1"));
  EXPECT_FALSE(loads.Failed("r2"));  // finished: no document failure
  EXPECT_TRUE(loads.FirstReport("r1"));
  EXPECT_FALSE(loads.FirstReport("r1"));
  // An empty id is never remembered, so FirstReport keeps returning true for it.
  EXPECT_TRUE(loads.FirstReport(""));
  EXPECT_TRUE(loads.FirstReport(""));
}

TEST(DocumentLoadsTest, StatusesGoWithTheirFrameAndReportsAreTheLastFew) {
  DocumentLoads loads;
  loads.ResponseReceived("F", 404);
  loads.ResponseReceived("G", 200);
  EXPECT_EQ(loads.StatusOf("F"), 404);
  EXPECT_EQ(loads.StatusOf("H"), 0);
  loads.ForgetFrame("F");
  EXPECT_EQ(loads.StatusOf("F"), 0);
  EXPECT_EQ(loads.remembered_statuses(), 1u);
  loads.Clear();
  EXPECT_EQ(loads.remembered_statuses(), 0u);

  // The loop reports one id more than kRememberedFailures, pushing r0 out; reporting r0 again
  // counts as new, while r5, reported later, is still remembered.
  for (size_t i = 0; i <= DocumentLoads::kRememberedFailures; ++i) {
    EXPECT_TRUE(loads.FirstReport("r" + std::to_string(i)));
  }
  EXPECT_TRUE(loads.FirstReport("r0"));  // the oldest was forgotten
  EXPECT_FALSE(loads.FirstReport("r5"));
}

}  // namespace
}  // namespace cef_engine
