/*
 * Checks that contexts are keyed by session and id together, that re-adding replaces, that Remove
 * answers only once, and that RemoveSessions ignores unknown sessions.
 */
#include "cef/engine/script_contexts.h"

#include <gtest/gtest.h>

namespace cef_engine {
namespace {

TEST(ScriptContextsTest, ContextsAreKnownBySessionAndIdAndForgottenBySession) {
  ScriptContexts contexts;
  contexts.Add("page", 1, "MAIN");
  contexts.Add("page", 2, "CHILD");
  contexts.Add("iframe", 1, "REMOTE");  // the same id in another session
  EXPECT_EQ(contexts.FrameOf("page", 1), "MAIN");
  EXPECT_EQ(contexts.FrameOf("iframe", 1), "REMOTE");
  EXPECT_EQ(contexts.FrameOf("page", 3), "");
  // Adding an existing (session, id) overwrites the frame rather than keeping both.
  contexts.Add("page", 1, "MAIN-AGAIN");  // a context id taken anew
  EXPECT_EQ(contexts.FrameOf("page", 1), "MAIN-AGAIN");

  EXPECT_EQ(contexts.Remove("page", 2), "CHILD");
  // A second Remove of the same context finds nothing and returns empty.
  EXPECT_EQ(contexts.Remove("page", 2), "");
  contexts.RemoveSessions({"iframe", "unknown"});
  EXPECT_EQ(contexts.FrameOf("iframe", 1), "");
  // Only ("page", 1) is left after removing ("page", 2) and the "iframe" session.
  EXPECT_EQ(contexts.size(), 1u);
  contexts.Clear();
  EXPECT_EQ(contexts.size(), 0u);
}

}  // namespace
}  // namespace cef_engine
