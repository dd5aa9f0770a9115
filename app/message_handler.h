// MessageHandler and MessageHandlerList: the list of functions that every
// message received from the host is offered to.
//
// A MessageHandler is a node that lives inside its owner (for example the
// process shell's member) and names a function and the object it is called
// for. The list is intrusive and doubly linked; a node is in at most one list
// at a time, claimed by an atomic exchange of its owner field.
//
// Notify may be re-entered, and handlers may add or remove handlers (their
// own node included) from inside their call: a removed node is never called
// again by a running notification and never makes it skip its successor; a
// node added during a notification is reached by it.
//
// Main thread only: the list itself is not locked; only a node's owner field
// is atomic, so that a node cannot be claimed by two lists.
#ifndef APP_MESSAGE_HANDLER_H_
#define APP_MESSAGE_HANDLER_H_

#include <atomic>
#include <cstdint>

#include "ipc/ipc/ipc_message.h"

namespace vemo {

class MessageHandlerList;

struct MessageHandler {
  using TargetFunction = void (*)(void* target, const IPC::Message& message);
  using FreeFunction = void (*)(const IPC::Message& message);

  MessageHandler() = default;
  MessageHandler(void* handler_target, TargetFunction function)
      : target(handler_target), target_function(function) {}
  explicit MessageHandler(FreeFunction function) : free_function(function) {}
  MessageHandler(const MessageHandler&) = delete;
  MessageHandler& operator=(const MessageHandler&) = delete;

  // Calls the function: with its target when there is one.
  void Call(const IPC::Message& message) const;

  void* target = nullptr;
  TargetFunction target_function = nullptr;
  FreeFunction free_function = nullptr;

  // List links, owned by the list that holds the node.
  MessageHandler* next = nullptr;
  MessageHandler* previous = nullptr;
  std::atomic<MessageHandlerList*> owner{nullptr};
};

class MessageHandlerList {
 public:
  MessageHandlerList() = default;
  // Releases and unlinks every node still in the list.
  ~MessageHandlerList();
  MessageHandlerList(const MessageHandlerList&) = delete;
  MessageHandlerList& operator=(const MessageHandlerList&) = delete;

  // Appends `node` unless it is null or already in a list.
  void Add(MessageHandler* node);
  // Unlinks `node` if it is in this list; running notifications move past it.
  void Remove(MessageHandler* node);
  // Offers `message` to every node in order, nodes added meanwhile included.
  void Notify(const IPC::Message& message);
  // Removes every node.
  void Clear();

  uint64_t count() const { return count_; }

 private:
  // One running Notify, on the stack of its call.
  struct Notification {
    Notification* outer = nullptr;
    MessageHandler* current = nullptr;
    bool advance = true;  // move on to the successor after the current call
  };

  void Unlink(MessageHandler* node);

  MessageHandler* first_ = nullptr;
  MessageHandler* last_ = nullptr;
  uint64_t count_ = 0;
  Notification* notifications_ = nullptr;
};

}  // namespace vemo

#endif  // APP_MESSAGE_HANDLER_H_
