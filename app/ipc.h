// vemo::Ipc: the process's table of channels to the host, and the handler
// list that every received message is offered to.
//
// Each open slot is one named channel with its own IO thread ("VemoIpc_<n>",
// n = the slot's position when it opened), a listener, a shutdown event and
// the IPC::SyncChannel that sends on it. Slots stay contiguous and in
// opening order: closing one moves the later ones down, and Send uses
// whichever slot is first. The table also owns the main thread's message
// loop, where received messages wait until RunPendingTasks delivers them.
//
//   vemo::Ipc ipc;
//   ipc.Init(1, "1234");            // main loop + first slot (client mode)
//   ipc.AddHandler(&handler);
//   ...  ipc.RunPendingTasks();     // once per pump pass: deliveries
//   ipc.Send(new ViewHostMsg_OnCreatedWindow(routing_id));
//   ipc.CloseAll();
//
// Threads: the main thread opens, closes, registers handlers and runs the
// pending tasks. Send and SendTo may be called on any thread (the engine's IO
// thread sends synchronous requests): they find their slot under a lock and
// keep it alive for the length of the send, so a slot closed meanwhile makes
// the send fail (its shutdown event releases a waiting request) or lets it go
// out whole, never touches freed memory. Closed slots are reclaimed on the
// main thread once no send holds them, never by posting to their stopped IO
// thread.
#ifndef APP_IPC_H_
#define APP_IPC_H_

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/message_handler.h"
#include "ipc/base/lock.h"
#include "ipc/base/message_loop.h"
#include "ipc/ipc/ipc_channel.h"
#include "ipc/ipc/ipc_message.h"

namespace vemo {

class Ipc;

// Receives for one slot: messages go to the table's handlers, a channel error
// closes the slot.
class ChannelListener : public IPC::Channel::Listener {
 public:
  ChannelListener(const std::string& name, Ipc* owner) : name_(name), owner_(owner) {}
  ~ChannelListener() override = default;

  void OnMessageReceived(const IPC::Message& message) override;
  void OnChannelError() override;

  const std::string& name() const { return name_; }

 private:
  const std::string name_;
  Ipc* const owner_;
};

class Ipc {
 public:
  static constexpr size_t kMaxChannels = 64;
  // Names are kept in 64-byte buffers by the peers: 63 bytes and the end.
  static constexpr size_t kMaxNameBytes = 63;

  Ipc();
  // CloseAll, then every handler still registered is detached.
  virtual ~Ipc();
  Ipc(const Ipc&) = delete;
  Ipc& operator=(const Ipc&) = delete;

  // Creates the main thread's loop (once), then Open.
  bool Init(int mode, const char* name);
  // Opens the next slot: mode 0 = server, anything else = client (the host
  // created the pipe). False, with nothing opened, for a null or empty name,
  // a name over kMaxNameBytes bytes, or a table that is full.
  bool Open(int mode, const char* name);
  // Closes the lowest slot named `name` (ASCII case-insensitive); false when
  // there is none.
  bool Close(const char* name);
  // Closes every slot and destroys the main loop.
  void CloseAll();

  // Any thread; take ownership of `message` (deleted when it is not sent).
  // Send uses the first slot, SendTo the lowest slot named `name`.
  bool Send(IPC::Message* message);
  bool SendTo(IPC::Message* message, const char* name);

  void AddHandler(MessageHandler* handler) { handlers_.Add(handler); }
  void RemoveHandler(MessageHandler* handler) { handlers_.Remove(handler); }

  // Delivers what the IO threads have posted to the main loop; nothing when
  // there is no main loop.
  void RunPendingTasks();

  size_t channel_count() const;
  // The name of the slot at `position`, empty when there is none.
  std::string name_at(size_t position) const;
  // The thread name of the slot at `position`, empty when there is none.
  std::string thread_name_at(size_t position) const;
  ipcbase::MessageLoop* main_loop() const { return main_loop_.get(); }

 private:
  friend class ChannelListener;
  struct Slot;

  // The slot whose listener is `listener` closes (a channel error).
  void CloseSlotOf(const ChannelListener* listener);
  // Lowest open position named `name`, or -1. Under lock_.
  int FindLocked(const char* name) const;
  // Releases the slot's waiting sends and stops its IO thread; the slot
  // itself waits in retired_ until it can be destroyed.
  void Retire(std::shared_ptr<Slot> slot);
  // Destroys the retired slots no send holds any more.
  void ReclaimRetired();

  MessageHandlerList handlers_;
  std::unique_ptr<ipcbase::MessageLoopForIO> main_loop_;
  // Guards slots_ against senders on other threads; the main thread is the
  // only writer.
  mutable ipcbase::Lock lock_;
  std::vector<std::shared_ptr<Slot>> slots_;
  // Main thread only: closed slots not yet destroyed (a slot closed from
  // its own listener's call, or still held by a send).
  std::vector<std::shared_ptr<Slot>> retired_;
};

}  // namespace vemo

#endif  // APP_IPC_H_
