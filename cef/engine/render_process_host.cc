/*
 * Starts a render child and serves its link with two threads that share one locked queue. The IO
 * thread fills the extra information and puts it at the front of the queue. Only then does the
 * writer thread start writing, so sends made earlier still follow it. The IO thread then hands
 * each incoming message to on_message until the link ends, and reports the loss unless the owner
 * closed it. The destructor closes, waits for the child or kills it, unblocks the reader and joins
 * both threads.
 */
#include "cef/engine/render_process_host.h"

#include <utility>

#include "cef/common/io_thread.h"
#include "ipc/base/logging.h"

namespace cef_engine {

std::shared_ptr<RenderProcessHost> RenderProcessHost::Start(
    const std::vector<std::string>& argv, CefRefPtr<CefBrowserProcessHandler> handler,
    MessageCallback on_message, LostCallback on_lost) {
  // An empty argv gives null without logging.
  if (argv.empty()) return nullptr;
  std::string error;
  std::unique_ptr<ChromiumProcess> process = ChromiumProcess::Launch(
      argv[0], std::vector<std::string>(argv.begin() + 1, argv.end()), &error);
  if (!process) {
    LOG(ERROR) << "cannot start a render process: " << error;
    return nullptr;
  }
  std::shared_ptr<RenderProcessHost> host(new RenderProcessHost(
      std::move(process), std::move(handler), std::move(on_message), std::move(on_lost)));
  // Both threads hold a raw pointer. The destructor joins them, so neither outlives the host.
  host->writer_thread_ = std::thread([raw = host.get()] { raw->RunWriterThread(); });
  host->io_thread_ = std::thread([raw = host.get()] { raw->RunIoThread(); });
  return host;
}

RenderProcessHost::RenderProcessHost(std::unique_ptr<ChromiumProcess> process,
                                     CefRefPtr<CefBrowserProcessHandler> handler,
                                     MessageCallback on_message, LostCallback on_lost)
    : process_(std::move(process)),
      handler_(std::move(handler)),
      on_message_(std::move(on_message)),
      on_lost_(std::move(on_lost)) {}

RenderProcessHost::~RenderProcessHost() {
  Close();
  // Closing makes the writer close the command pipe; a child that ends on end-of-file exits within
  // the wait.
  if (!process_->WaitForExit(kExitWait)) {
    LOG(WARNING) << "render process " << process_->pid() << " did not end with its link; killed";
    process_->Kill();
  }
  // Unblocks a read the IO thread may be waiting in, so the join below can return.
  process_->CancelRead();
  if (io_thread_.joinable()) io_thread_.join();
  // A write blocked on the child has failed with the child's end.
  if (writer_thread_.joinable()) writer_thread_.join();
  process_.reset();  // reaps (bounded) what the kill left
}

bool RenderProcessHost::Send(uint32_t type, std::string payload) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Refused once closed or after a failed write. Before the extra information exists, the
    // message is still queued and waits for it.
    if (closed_ || broken_) return false;
    outgoing_.emplace_back(type, std::move(payload));
  }
  changed_.notify_all();
  return true;
}

void RenderProcessHost::Close() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closed_) return;
    closed_ = true;
    // Dropping the queue wakes the writer into its exit path, which closes the pipe; nothing
    // queued is written afterwards.
    outgoing_.clear();
  }
  changed_.notify_all();
}

bool RenderProcessHost::Exited() { return process_->WaitForExit(std::chrono::milliseconds(0)); }

void RenderProcessHost::RunWriterThread() {
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    // Even with messages queued, the writer sleeps until first_queued_ is set, which keeps the
    // extra information first.
    changed_.wait(hold, [this] { return closed_ || (first_queued_ && !outgoing_.empty()); });
    if (closed_) break;
    std::pair<uint32_t, std::string> message = std::move(outgoing_.front());
    outgoing_.pop_front();
    // The lock is released during the write, so Send and Close never wait on a child that is not
    // reading.
    hold.unlock();
    bool written = RenderLinkWriter(process_.get())
                       .Send(static_cast<RenderMessage>(message.first), message.second);
    hold.lock();
    if (!written) {
      broken_ = true;
      outgoing_.clear();
      // The child has gone (the IO thread reports it) or cannot take a
      // frame this large; either way the link is of no more use.
      break;
    }
  }
  hold.unlock();
  // The only writer closes the pipe, so a close never cuts a frame short.
  process_->CloseCommandPipe();
}

void RenderProcessHost::RunIoThread() {
  cef_internal::MarkIoThread();
  CefRefPtr<cef_internal::ListValueImpl> extra_info =
      cef_internal::ListValueImpl::CreateFrom({});
  if (handler_) handler_->OnRenderProcessThreadCreated(extra_info.get());
  // Dropping the reference here means the handler is not released on another thread later.
  handler_ = nullptr;  // the handler is not needed on this thread any more
  {
    std::lock_guard<std::mutex> hold(lock_);
    // Pushed to the front, ahead of anything Send queued while the handler ran.
    outgoing_.emplace_front(static_cast<uint32_t>(RenderMessage::kThreadCreated),
                            EncodeList(*extra_info));
    first_queued_ = true;
  }
  changed_.notify_all();

  RenderLinkReader reader(process_.get());
  RenderLinkReader::Result result = RenderLinkReader::Result::kBroken;
  uint32_t type = 0;
  std::string payload;
  while ((result = reader.Next(&type, &payload)) == RenderLinkReader::Result::kMessage) {
    if (on_message_) on_message_(type, std::move(payload));
    // The moved-from string is cleared so that each read starts empty.
    payload.clear();
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An owner's Close means the loss was asked for, so on_lost is not called.
    if (closed_) return;  // the owner ended the link itself
  }
  // Only kBroken is logged; any other end of the link reports the loss silently.
  if (result == RenderLinkReader::Result::kBroken) {
    LOG(ERROR) << "render process " << process_->pid() << " sent an unreadable message";
  }
  if (on_lost_) on_lost_();
}

}  // namespace cef_engine
