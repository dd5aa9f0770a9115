#include "cef/engine/frame_table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace cef_engine {
namespace {

// Frames without a browser: the table's bookkeeping alone.
TEST(FrameTableTest, AFrameTakesTheIdentifierTheRelayWasGivenBeforeIt) {
  FrameTable table(nullptr);
  table.CreateMain();
  table.Rename(table.main(), "MAIN");
  const int64_t main_id = table.main()->GetIdentifier();
  EXPECT_EQ(table.Resolve("S", "MAIN", "", true).id, main_id);
  EXPECT_EQ(table.Resolve("S", "MAIN", "", true).parent_id, 0);

  PageRelay::Frame early = table.Resolve("S", "CHILD", "about:blank", false);
  EXPECT_NE(early.id, main_id);
  EXPECT_EQ(early.parent_id, main_id);
  // Asked again before the frame came: the same identifier.
  EXPECT_EQ(table.Resolve("S", "CHILD", "", false).id, early.id);
  FrameImpl* child = table.Add("CHILD", "S");
  ASSERT_TRUE(child);
  EXPECT_EQ(child->GetIdentifier(), early.id);
  EXPECT_EQ(table.Find("CHILD"), child);
  EXPECT_EQ(table.ById(early.id).get(), child);
  EXPECT_EQ(table.Add("CHILD", "S"), nullptr);  // one frame per engine id
  EXPECT_EQ(table.size(), 2u);
}

TEST(FrameTableTest, RenamedAndRemovedFramesAreFoundByTheirNewNamesOnly) {
  FrameTable table(nullptr);
  table.CreateMain();
  table.Rename(table.main(), "OLD");
  table.Rename(table.main(), "NEW");
  EXPECT_EQ(table.Find("OLD"), nullptr);
  EXPECT_EQ(table.Find("NEW"), table.main());
  EXPECT_EQ(table.Find(""), table.main());

  FrameImpl* child = table.Add("C", "S");
  CefRefPtr<FrameImpl> kept = child;
  table.Remove(child);
  EXPECT_EQ(table.Find("C"), nullptr);
  EXPECT_EQ(table.ById(kept->GetIdentifier()), nullptr);
  // Requests of a frame no longer known are the main frame's.
  EXPECT_EQ(table.ForRequest("C").get(), table.main());
  table.Remove(table.main());  // the main frame stays
  EXPECT_EQ(table.size(), 1u);

  std::vector<CefRefPtr<FrameImpl>> all = table.Clear();
  EXPECT_EQ(all.size(), 1u);
  EXPECT_EQ(table.main(), nullptr);
  EXPECT_EQ(table.Add("D", "S"), nullptr);
  EXPECT_EQ(table.Resolve("S", "X", "", false).id, 0);
  EXPECT_EQ(table.ForRequest("X"), nullptr);
}

// A document that did not say which frame it is: the top one is the main
// frame; another is the frame of its session showing its address.
TEST(FrameTableTest, UnnamedDocumentsAreFoundByTheirSessionAndAddress) {
  FrameTable table(nullptr);
  table.CreateMain();
  table.Rename(table.main(), "MAIN");
  FrameImpl* a = table.Add("A", "S");
  FrameImpl* b = table.Add("B", "S");
  FrameImpl* other = table.Add("O", "T");
  a->set_url("https://a.example/");
  b->set_url("https://b.example/");
  other->set_url("https://b.example/");
  const int64_t main_id = table.main()->GetIdentifier();
  EXPECT_EQ(table.Resolve("S", "", "https://b.example/", false).id, b->GetIdentifier());
  EXPECT_EQ(table.Resolve("T", "", "https://b.example/", false).id, other->GetIdentifier());
  EXPECT_EQ(table.Resolve("S", "", "https://b.example/", true).id, main_id);
  EXPECT_EQ(table.Resolve("T", "", "https://elsewhere/", false).id, other->GetIdentifier());
  EXPECT_EQ(table.Resolve("U", "", "https://elsewhere/", false).id, main_id);
}

// The UI thread changes the table while the relay's threads look up.
TEST(FrameTableTest, LookupsFromOtherThreadsWhileTheTableChanges) {
  FrameTable table(nullptr);
  table.CreateMain();
  table.Rename(table.main(), "MAIN");
  std::atomic<bool> done{false};
  std::thread reader([&] {
    int i = 0;
    while (!done) {
      const std::string id = "F" + std::to_string(i++ % 50);
      PageRelay::Frame frame = table.Resolve("S", id, "", false);
      EXPECT_NE(frame.id, 0);
      table.ForRequest(id);
      table.Resolve("S", "", "u", false);
    }
  });
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 50; ++i) table.Add("F" + std::to_string(i), "S");
    for (int i = 0; i < 50; ++i) table.Remove(table.Find("F" + std::to_string(i)));
  }
  done = true;
  reader.join();
  EXPECT_EQ(table.size(), 1u);
}

}  // namespace
}  // namespace cef_engine
