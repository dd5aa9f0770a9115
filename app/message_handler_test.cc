/*
 * Drives the handler list through recorders that log their names and, from inside their calls,
 * remove a node, add one or start a nested notification. The log shows which nodes each walk
 * reached and in what order.
 */
#include "app/message_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vemo {
namespace {

// A handler that records its calls into a shared log and may act on the
// list from inside its call.
struct Recorder {
  std::string name;
  std::vector<std::string>* log = nullptr;
  MessageHandlerList* list = nullptr;
  MessageHandler* remove_on_call = nullptr;
  MessageHandler* add_on_call = nullptr;
  bool notify_again = false;
  MessageHandler node{this, &Recorder::Called};

  static void Called(void* target, const IPC::Message& message) {
    auto* self = static_cast<Recorder*>(target);
    self->log->push_back(self->name);
    if (self->remove_on_call) self->list->Remove(self->remove_on_call);
    if (self->add_on_call) {
      self->list->Add(self->add_on_call);
      self->add_on_call = nullptr;
    }
    // Cleared before the nested call, so the inner walk reaching this recorder again does not
    // start a third.
    if (self->notify_again) {
      self->notify_again = false;
      self->list->Notify(message);
    }
  }
};

class MessageHandlerListTest : public ::testing::Test {
 protected:
  Recorder& Make(const std::string& name) {
    // Recorders are held by unique_ptr, so references returned earlier stay valid as the vector
    // grows.
    recorders_.push_back(std::make_unique<Recorder>());
    Recorder& r = *recorders_.back();
    r.name = name;
    r.log = &log_;
    r.list = &list_;
    return r;
  }
  void Notify() { list_.Notify(message_); }

  // Declared before the list: the list, destroyed first, releases the nodes.
  std::vector<std::unique_ptr<Recorder>> recorders_;
  MessageHandlerList list_;
  IPC::Message message_{1, 2, IPC::Message::PRIORITY_NORMAL};
  std::vector<std::string> log_;
};

TEST_F(MessageHandlerListTest, CallsEveryHandlerInOrderOfAddition) {
  Recorder& a = Make("a");
  Recorder& b = Make("b");
  list_.Add(&a.node);
  list_.Add(&b.node);
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(list_.count(), 2u);
}

TEST_F(MessageHandlerListTest, AddingTwiceOrToASecondListChangesNothing) {
  Recorder& a = Make("a");
  list_.Add(&a.node);
  // The repeated Add fails its compare-exchange, and other.Add fails because the node already
  // belongs to list_, so other stays empty.
  list_.Add(&a.node);
  MessageHandlerList other;
  other.Add(&a.node);
  other.Notify(message_);
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"a"}));
  EXPECT_EQ(list_.count(), 1u);
  EXPECT_EQ(other.count(), 0u);
  list_.Add(nullptr);
  EXPECT_EQ(list_.count(), 1u);
}

TEST_F(MessageHandlerListTest, RemovingANodeOfAnotherListDoesNothing) {
  Recorder& a = Make("a");
  MessageHandlerList other;
  other.Add(&a.node);
  // list_ is not the owner, so its compare-exchange fails and the node stays in other.
  list_.Remove(&a.node);
  EXPECT_EQ(other.count(), 1u);
  other.Remove(&a.node);
  EXPECT_EQ(other.count(), 0u);
  list_.Add(&a.node);  // free again
  EXPECT_EQ(list_.count(), 1u);
}

TEST_F(MessageHandlerListTest, AHandlerRemovingItselfIsNotCalledAgainAndSkipsNoOne) {
  Recorder& a = Make("a");
  Recorder& b = Make("b");
  Recorder& c = Make("c");
  b.remove_on_call = &b.node;
  list_.Add(&a.node);
  list_.Add(&b.node);
  list_.Add(&c.node);
  // In the first walk b removes itself while it is current. Unlink points current at c with
  // advance false, so c still runs. The second walk sees only a and c.
  Notify();
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "b", "c", "a", "c"}));
}

TEST_F(MessageHandlerListTest, RemovingTheNextHandlerDuringACallSkipsIt) {
  Recorder& a = Make("a");
  Recorder& b = Make("b");
  Recorder& c = Make("c");
  a.remove_on_call = &b.node;
  list_.Add(&a.node);
  list_.Add(&b.node);
  list_.Add(&c.node);
  // a removes b before the walk reaches it; a's next is then c, so b is never called.
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "c"}));
}

TEST_F(MessageHandlerListTest, AHandlerAddedDuringANotificationIsCalledInIt) {
  Recorder& a = Make("a");
  Recorder& late = Make("late");
  a.add_on_call = &late.node;
  list_.Add(&a.node);
  // late is appended after a, so a's next is late when the walk advances.
  Notify();
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "late"}));
}

TEST_F(MessageHandlerListTest, ANestedNotificationAndARemovalInsideItKeepTheOuterOneRight) {
  Recorder& a = Make("a");
  Recorder& b = Make("b");
  Recorder& c = Make("c");
  a.notify_again = true;     // the inner notification starts from a again
  b.remove_on_call = &b.node;  // removed inside the inner notification
  list_.Add(&a.node);
  list_.Add(&b.node);
  list_.Add(&c.node);
  // The inner walk's removal of b redirects only the inner frame, which stands on b; the outer
  // frame stands on a, whose next is now c.
  Notify();
  // Outer: a (inner: a b c), then the outer goes on past the removed b.
  EXPECT_EQ(log_, (std::vector<std::string>{"a", "a", "b", "c", "c"}));
}

TEST_F(MessageHandlerListTest, AFreeFunctionIsCalledWithTheMessage) {
  static int calls = 0;
  static int32_t routing = 0;
  // A lambda without captures converts to the FreeFunction pointer; the statics let it report
  // without a target.
  MessageHandler node([](const IPC::Message& m) {
    ++calls;
    routing = m.routing_id();
  });
  IPC::Message message(42, 7, IPC::Message::PRIORITY_NORMAL);
  list_.Add(&node);
  list_.Notify(message);
  list_.Remove(&node);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(routing, 42);
}

TEST_F(MessageHandlerListTest, ClearingReleasesEveryNodeForAnotherList) {
  Recorder& a = Make("a");
  Recorder& b = Make("b");
  list_.Add(&a.node);
  list_.Add(&b.node);
  // Clear resets each node's owner, which is why other.Add can claim a below.
  list_.Clear();
  EXPECT_EQ(list_.count(), 0u);
  MessageHandlerList other;
  other.Add(&a.node);
  EXPECT_EQ(other.count(), 1u);
  other.Clear();
}

}  // namespace
}  // namespace vemo
