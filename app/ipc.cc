/*
 * Keeps the process's open channels as shared slots in a locked vector and routes what they
 * receive to the handler list. Open builds a slot's IO thread, listener, shutdown event and
 * SyncChannel, then appends it. Send and SendTo copy a slot's shared pointer under the lock and
 * send outside it. Close, CloseAll and a channel error take a slot out and Retire it: the slot
 * waits in retired_ until ReclaimRetired finds no other holder, after RunPendingTasks or in
 * CloseAll.
 */
#include "app/ipc.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "ipc/base/logging.h"
#include "ipc/base/thread.h"
#include "ipc/base/waitable_event.h"
#include "ipc/ipc/ipc_sync_channel.h"

namespace vemo {
namespace {

// The lengths must be equal first, then bytes compare with only 'A' to 'Z' folded, so "ABC"
// matches "abc" but not "abcd".
bool SameName(const std::string& a, const char* b) {
  size_t length = std::strlen(b);
  if (a.size() != length) return false;
  for (size_t i = 0; i < length; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// One open channel. Members are destroyed bottom-up: the channel first, while
// its shutdown event and listener still exist.
struct Ipc::Slot {
  std::string name;
  std::unique_ptr<ipcbase::Thread> thread;
  std::unique_ptr<ChannelListener> listener;
  std::unique_ptr<ipcbase::WaitableEvent> shutdown_event;
  std::unique_ptr<IPC::SyncChannel> channel;
};

void ChannelListener::OnMessageReceived(const IPC::Message& message) {
  owner_->handlers_.Notify(message);
}

void ChannelListener::OnChannelError() { owner_->CloseSlotOf(this); }

Ipc::Ipc() = default;

Ipc::~Ipc() {
  CloseAll();
  handlers_.Clear();
}

bool Ipc::Init(int mode, const char* name) {
  if (!main_loop_) main_loop_ = std::make_unique<ipcbase::MessageLoopForIO>();
  return Open(mode, name);
}

bool Ipc::Open(int mode, const char* name) {
  if (!name || !*name || std::strlen(name) > kMaxNameBytes) {
    LOG(ERROR) << "channel name refused: empty or longer than " << kMaxNameBytes << " bytes";
    return false;
  }
  // The position serves both as the capacity check and as the number in the thread name. Since it
  // counts open slots, a slot opened after a close can repeat an existing thread's name.
  size_t position;
  {
    ipcbase::AutoLock hold(lock_);
    position = slots_.size();
  }
  if (position >= kMaxChannels) {
    LOG(ERROR) << "channel " << name << " refused: all " << kMaxChannels << " slots are open";
    return false;
  }
  auto slot = std::make_shared<Slot>();
  slot->name = name;
  char thread_name[32];
  std::snprintf(thread_name, sizeof thread_name, "VemoIpc_%u", static_cast<unsigned>(position));
  slot->thread = std::make_unique<ipcbase::Thread>(thread_name);
  ipcbase::Thread::Options options;
  options.message_loop_type = ipcbase::MessageLoop::TYPE_IO;
  // On failure the local slot, holding only its name and an unstarted thread, is destroyed on
  // return, and the table is unchanged.
  if (!slot->thread->StartWithOptions(options)) {
    LOG(ERROR) << "channel " << name << ": its IO thread could not start";
    return false;
  }
  slot->listener = std::make_unique<ChannelListener>(slot->name, this);
  slot->shutdown_event = std::make_unique<ipcbase::WaitableEvent>(true, false);
  slot->channel = std::make_unique<IPC::SyncChannel>(
      slot->name, mode ? IPC::Channel::MODE_CLIENT : IPC::Channel::MODE_SERVER,
      slot->listener.get(), slot->thread->message_loop(), true, slot->shutdown_event.get());
  // Only now, fully built, does the slot become visible to senders on other threads.
  ipcbase::AutoLock hold(lock_);
  slots_.push_back(std::move(slot));
  return true;
}

int Ipc::FindLocked(const char* name) const {
  if (!name) return -1;
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (SameName(slots_[i]->name, name)) return static_cast<int>(i);
  }
  return -1;
}

bool Ipc::Close(const char* name) {
  std::shared_ptr<Slot> slot;
  {
    ipcbase::AutoLock hold(lock_);
    int position = FindLocked(name);
    if (position < 0) return false;
    // The copy keeps the slot alive after it leaves slots_. Retire runs outside the lock because
    // stopping the thread waits for it.
    slot = slots_[position];
    slots_.erase(slots_.begin() + position);
  }
  Retire(std::move(slot));
  return true;
}

// Matched by listener pointer rather than name, since names may repeat; if the slot was already
// closed, nothing is found and nothing happens.
void Ipc::CloseSlotOf(const ChannelListener* listener) {
  std::shared_ptr<Slot> slot;
  {
    ipcbase::AutoLock hold(lock_);
    for (size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i]->listener.get() == listener) {
        slot = slots_[i];
        slots_.erase(slots_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
  }
  if (slot) Retire(std::move(slot));
}

void Ipc::Retire(std::shared_ptr<Slot> slot) {
  // A synchronous send waiting on this channel gives up now; then the IO
  // thread stops, closing the pipe on its own thread as its loop goes away.
  slot->shutdown_event->Signal();
  slot->thread->Stop();
  // Not destroyed here: a sender on another thread may still hold the slot, and this call may come
  // from the slot's own listener.
  retired_.push_back(std::move(slot));
}

void Ipc::ReclaimRetired() {
  // A retired slot is out of slots_, so no new send can find it; one that
  // only retired_ holds is used by nobody.
  std::erase_if(retired_, [](const std::shared_ptr<Slot>& slot) { return slot.use_count() == 1; });
}

void Ipc::CloseAll() {
  std::vector<std::shared_ptr<Slot>> closing;
  {
    ipcbase::AutoLock hold(lock_);
    // Swapping leaves slots_ empty at once, so sends that start after this fail instead of finding
    // a closing slot.
    closing.swap(slots_);
  }
  for (auto& slot : closing) Retire(std::move(slot));
  ReclaimRetired();
  // Sends still running on other threads have been released by the shutdown
  // events; the last of them destroys its slot.
  retired_.clear();
  main_loop_.reset();
}

bool Ipc::Send(IPC::Message* message) {
  std::shared_ptr<Slot> slot;
  {
    ipcbase::AutoLock hold(lock_);
    // The lock is held only to copy the pointer; a synchronous send blocks outside it, so other
    // threads can still look up slots.
    if (!slots_.empty()) slot = slots_.front();
  }
  if (!slot) {
    delete message;
    return false;
  }
  return slot->channel->Send(message);
}

bool Ipc::SendTo(IPC::Message* message, const char* name) {
  std::shared_ptr<Slot> slot;
  {
    ipcbase::AutoLock hold(lock_);
    int position = FindLocked(name);
    if (position >= 0) slot = slots_[position];
  }
  if (!slot) {
    delete message;
    return false;
  }
  return slot->channel->Send(message);
}

void Ipc::RunPendingTasks() {
  if (!main_loop_) return;
  // Listener callbacks run here, so a channel error can retire a slot during this call; reclaiming
  // afterwards picks it up.
  main_loop_->RunAllPending();
  // Here no listener of a closed slot is running any more.
  ReclaimRetired();
}

size_t Ipc::channel_count() const {
  ipcbase::AutoLock hold(lock_);
  return slots_.size();
}

std::string Ipc::name_at(size_t position) const {
  ipcbase::AutoLock hold(lock_);
  return position < slots_.size() ? slots_[position]->name : std::string();
}

std::string Ipc::thread_name_at(size_t position) const {
  ipcbase::AutoLock hold(lock_);
  return position < slots_.size() ? slots_[position]->thread->thread_name() : std::string();
}

}  // namespace vemo
