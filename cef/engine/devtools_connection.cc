/*
 * Runs the DevTools client. Send serializes a command under lock_, records it in pending_ by id
 * and queues its text for WriteLoop, which writes each text with a trailing NUL. ReadLoop splits
 * the incoming stream at NUL bytes and passes each piece to Dispatch, which parses it and routes
 * it to the delegate as an event or as the reply for a pending id. lock_ guards every piece of
 * shared state, and Stop sets stopping_ before cancelling the read, so the reader's exit is not
 * reported as a disconnect.
 */
#include "cef/engine/devtools_connection.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ipc/base/logging.h"

namespace cef_engine {

DevToolsConnection::DevToolsConnection(EngineTransport* transport, Delegate* delegate)
    : DevToolsConnection(transport, delegate, Limits()) {}

DevToolsConnection::DevToolsConnection(EngineTransport* transport, Delegate* delegate,
                                       Limits limits)
    : transport_(transport), delegate_(delegate), limits_(limits) {}

DevToolsConnection::~DevToolsConnection() { Stop(); }

void DevToolsConnection::Start() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // A second Start, or a Start after Stop (stopping_ stays set), does nothing. connected_ is set
    // before the threads exist, so Send works at once and the writer's wait does not return
    // straight away.
    if (connected_ || stopping_) return;
    connected_ = true;
  }
  reader_ = std::thread([this] { ReadLoop(); });
  writer_ = std::thread([this] { WriteLoop(); });
}

int DevToolsConnection::Send(std::string_view method, Json params,
                             const std::string& session_id, ReplyCallback callback) {
  Json message = Json::object();
  std::lock_guard<std::mutex> hold(lock_);
  if (!connected_ || stopping_) return 0;
  // The id is read now, but next_id_ advances only when the command is accepted, so a refused Send
  // uses up no id.
  const int id = next_id_;
  message["id"] = id;
  message["method"] = method;
  message["params"] = params.is_object() ? std::move(params) : Json::object();
  if (!session_id.empty()) message["sessionId"] = session_id;
  std::string text = Serialize(message);
  // The byte bound counts the text without its NUL. The writer lowers outgoing_bytes_ when it
  // takes the text, while pending_ shrinks only when the reply is dispatched or the connection
  // ends.
  if (pending_.size() >= limits_.max_pending_commands ||
      outgoing_bytes_ + text.size() > limits_.max_outgoing_bytes) {
    // Logged once per stall, not once per command.
    if (!over_limits_logged_) {
      LOG(ERROR) << "DevTools command " << method << " failed: " << pending_.size()
                 << " commands wait for the engine (" << outgoing_bytes_
                 << " bytes unsent); commands fail until it catches up";
    }
    over_limits_logged_ = true;
    return 0;
  }
  over_limits_logged_ = false;
  ++next_id_;
  pending_[id] = Pending{std::string(method), std::move(callback)};
  outgoing_bytes_ += text.size();
  outgoing_.push_back(std::move(text));
  wake_writer_.notify_one();
  return id;
}

void DevToolsConnection::Stop() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    // This must come before CancelRead: the reader sees stopping_ on its way out and does not call
    // OnDisconnected.
    stopping_ = true;
    wake_writer_.notify_one();
  }
  transport_->CancelRead();
  if (reader_.joinable()) reader_.join();
  if (writer_.joinable()) writer_.join();
  // The state is cleared only after both joins, when no thread can still touch it; a second Stop
  // finds nothing joinable and just clears again.
  std::lock_guard<std::mutex> hold(lock_);
  connected_ = false;
  pending_.clear();
  outgoing_.clear();
  outgoing_bytes_ = 0;
}

bool DevToolsConnection::connected() const {
  std::lock_guard<std::mutex> hold(lock_);
  return connected_ && !stopping_;
}

uint64_t DevToolsConnection::bytes_received() const {
  std::lock_guard<std::mutex> hold(lock_);
  return bytes_received_;
}

void DevToolsConnection::WriteLoop() {
  for (;;) {
    std::string message;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // The reader, when it ends, clears connected_ and notifies, so the writer exits too; any
      // texts still queued are not written.
      wake_writer_.wait(hold, [this] { return stopping_ || !outgoing_.empty() || !connected_; });
      if (stopping_ || !connected_) return;
      message = std::move(outgoing_.front());
      outgoing_.pop_front();
      outgoing_bytes_ -= message.size();
    }
    message.push_back('\0');
    if (!transport_->Write(message.data(), message.size())) {
      // The reader sees the engine go and reports it.
      std::lock_guard<std::mutex> hold(lock_);
      outgoing_.clear();
      outgoing_bytes_ = 0;
      return;
    }
  }
}

void DevToolsConnection::ReadLoop() {
  std::vector<char> buffer;
  size_t used = 0;
  size_t scanned = 0;  // bytes of buffer known to hold no NUL
  bool cancelled = false;
  for (;;) {
    // Keeps at least 64 KiB free for each read. The first pass grows the empty buffer to 1 MiB;
    // with 1,000,000 of 1,048,576 bytes used, 48,576 are free, so the buffer doubles to 2 MiB.
    if (buffer.size() - used < (1 << 16)) buffer.resize(std::max<size_t>(buffer.size() * 2, 1 << 20));
    long n = transport_->Read(buffer.data() + used, buffer.size() - used);
    // 0 is end of stream. A negative result is a failed or cancelled read, and stopping_ below
    // tells the two apart.
    if (n <= 0) {
      cancelled = n < 0;
      break;
    }
    used += static_cast<size_t>(n);
    {
      std::lock_guard<std::mutex> hold(lock_);
      bytes_received_ += static_cast<uint64_t>(n);
    }
    size_t start = 0;
    for (;;) {
      // The search starts at scanned, not start, so the bytes of a long message are searched once,
      // not again on every read that adds to it.
      void* nul = std::memchr(buffer.data() + scanned, '\0', used - scanned);
      if (!nul) {
        scanned = used;
        break;
      }
      size_t end = static_cast<size_t>(static_cast<char*>(nul) - buffer.data());
      Dispatch(buffer.data() + start, end - start);
      start = end + 1;
      scanned = start;
    }
    // Here scanned equals used, so both drop by start and the moved tail stays marked as searched.
    if (start > 0) {
      std::memmove(buffer.data(), buffer.data() + start, used - start);
      used -= start;
      scanned -= start;
    }
  }
  bool report;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // pending_ is cleared so no reply callback runs after the connection ends; the notify wakes
    // the writer, which then sees !connected_.
    report = !stopping_;
    connected_ = false;
    pending_.clear();
    wake_writer_.notify_one();
  }
  if (report && !cancelled) delegate_->OnDisconnected();
  if (report && cancelled) {
    LOG(ERROR) << "DevTools connection: read failed";
    delegate_->OnDisconnected();
  }
}

namespace {

// Parses an event whose params begin with a large "data" string (a
// screencast frame): the JSON parser spends far longer on a megabyte of
// base64 than the decoder spends on the image, so the string is cut out,
// the rest parsed, and the string put back as params.data. Returns a
// discarded value for any other message.
Json ParseWithLargeData(const char* data, size_t size) {
  constexpr size_t kLarge = 64 * 1024;
  static constexpr std::string_view kHead = "{\"method\":\"";
  static constexpr std::string_view kParams = "\",\"params\":{\"data\":\"";
  const Json kNone(Json::value_t::discarded);
  std::string_view text(data, size);
  // Only messages of at least 64 KiB that begin exactly with {"method":" qualify; any other
  // message, or any other key order, goes to the ordinary parse.
  if (size < kLarge || text.substr(0, kHead.size()) != kHead) return kNone;
  size_t method_end = text.find('"', kHead.size());
  if (method_end == std::string_view::npos || method_end > 128 ||
      text.substr(kHead.size(), method_end - kHead.size()).find('\\') != std::string_view::npos ||
      text.substr(method_end, kParams.size()) != kParams) {
    return kNone;
  }
  const size_t begin = method_end + kParams.size();
  // With no backslash in the string, the first quote after begin is its closing quote, and the raw
  // bytes are already its decoded value.
  const size_t end = text.find('"', begin);
  if (end == std::string_view::npos ||
      text.substr(begin, end - begin).find('\\') != std::string_view::npos) {
    return kNone;
  }
  std::string rest;
  rest.reserve(size - (end - begin));
  // rest keeps both quotes, so data parses as an empty string:
  // {"method":"M","params":{"data":"AAAA…","x":1}} becomes
  // {"method":"M","params":{"data":"","x":1}}.
  rest.append(text.substr(0, begin));
  rest.append(text.substr(end));
  Json message = Json::parse(rest, nullptr, false);
  if (message.is_discarded() || !message.is_object()) return kNone;
  Json& params = message["params"];
  if (!params.is_object()) return kNone;
  params["data"] = std::string(text.substr(begin, end - begin));
  return message;
}

}  // namespace

void DevToolsConnection::Dispatch(const char* data, size_t size) {
  Json message = ParseWithLargeData(data, size);
  if (message.is_discarded()) message = Json::parse(data, data + size, nullptr, false);
  if (message.is_discarded() || !message.is_object()) {
    LOG(WARNING) << "DevTools connection: unreadable message of " << size << " bytes: "
                 << std::string(data, std::min<size_t>(size, 160));
    return;
  }
  const Json* id = Member(message, "id");
  if (!id) {
    if (Member(message, "method")) delegate_->OnEvent(std::move(message));
    return;
  }
  Pending pending;
  {
    std::lock_guard<std::mutex> hold(lock_);
    // An id that is not an integer, or is not pending (already answered, or cleared at
    // disconnect), is ignored.
    auto it = id->is_number_integer() ? pending_.find(id->get<int>()) : pending_.end();
    if (it == pending_.end()) return;
    pending = std::move(it->second);
    pending_.erase(it);
  }
  std::string error;
  if (const Json* e = Member(message, "error")) {
    error = GetString(*e, "message", "error");
    // Keeps error non-empty, because an empty error is how a callback recognises success.
    if (error.empty()) error = "error";
    if (pending.callback) {
      // The callback decides what the failure means (some are expected:
      // a document that has gone); the log still has it.
      LOG(INFO) << "DevTools command " << pending.method << " failed: " << error;
    }
  }
  if (pending.callback) {
    Json result = Json::object();
    if (const Json* r = Member(message, "result"); r && r->is_object()) {
      result = std::move(message["result"]);
    }
    delegate_->OnReply(std::move(pending.callback), std::move(result), std::move(error));
  } else if (!error.empty()) {
    LOG(WARNING) << "DevTools command " << pending.method << " failed: " << error;
  }
}

}  // namespace cef_engine
