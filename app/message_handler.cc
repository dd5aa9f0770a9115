/*
 * Implements the handler list. Add and Remove claim and release a node by a compare-exchange on
 * its owner field. Notify walks the links from a stack frame that Unlink can redirect, so handlers
 * may change the list while it is walked.
 */
#include "app/message_handler.h"

namespace vemo {

void MessageHandler::Call(const IPC::Message& message) const {
  // With a target set, only target_function is tried; free_function is used only when target is
  // null.
  if (target) {
    if (target_function) target_function(target, message);
  } else if (free_function) {
    free_function(message);
  }
}

MessageHandlerList::~MessageHandlerList() { Clear(); }

void MessageHandlerList::Add(MessageHandler* node) {
  if (!node) return;
  MessageHandlerList* expected = nullptr;
  // Fails when the node already belongs to any list, this one included, so a second Add changes
  // nothing.
  if (!node->owner.compare_exchange_strong(expected, this)) return;
  node->previous = last_;
  node->next = nullptr;
  if (last_) {
    last_->next = node;
  } else {
    first_ = node;
  }
  last_ = node;
  ++count_;
}

void MessageHandlerList::Remove(MessageHandler* node) {
  if (!node) return;
  MessageHandlerList* expected = this;
  if (!node->owner.compare_exchange_strong(expected, nullptr)) return;
  Unlink(node);
}

void MessageHandlerList::Unlink(MessageHandler* node) {
  // A notification standing on the node goes on with its successor, which
  // it must then call rather than skip.
  for (Notification* n = notifications_; n; n = n->outer) {
    if (n->current == node) {
      n->current = node->next;
      n->advance = false;
    }
  }
  if (node->previous) {
    node->previous->next = node->next;
  } else {
    first_ = node->next;
  }
  if (node->next) {
    node->next->previous = node->previous;
  } else {
    last_ = node->previous;
  }
  node->next = nullptr;
  node->previous = nullptr;
  --count_;
}

void MessageHandlerList::Notify(const IPC::Message& message) {
  Notification notification;
  notification.outer = notifications_;
  notification.current = first_;
  notifications_ = &notification;
  while (notification.current) {
    notification.current->Call(message);
    // advance is false when Unlink has already moved current to a removed node's successor;
    // stepping again would skip that successor.
    if (notification.advance) {
      notification.current = notification.current->next;
    } else {
      notification.advance = true;
    }
  }
  notifications_ = notification.outer;
}

void MessageHandlerList::Clear() {
  while (first_) {
    MessageHandler* node = first_;
    node->owner.store(nullptr);
    Unlink(node);
  }
}

}  // namespace vemo
