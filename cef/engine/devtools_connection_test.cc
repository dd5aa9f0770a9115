/*
 * Tests DevToolsConnection against MemoryTransport and RecordingDelegate. MemoryTransport is an
 * in-memory engine whose Read blocks until the test feeds bytes, ends the stream or cancels the
 * read. RecordingDelegate records events, replies and disconnects under a lock and lets a test
 * wait for them. Each test starts a connection, sends commands, checks what was written as
 * NUL-separated JSON, then feeds replies or events and waits for the delegate's counts to change.
 * Every wait gives up after kDeadline and fails the test instead of hanging.
 */
#include "cef/engine/devtools_connection.h"

#include "ipc/base/logging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cef_engine {
namespace {

constexpr auto kDeadline = std::chrono::seconds(30);

// An engine in memory: what the client writes is collected as messages;
// what the test feeds is what the client reads.
class MemoryTransport : public EngineTransport {
 public:
  bool Write(const char* data, size_t size) override {
    std::lock_guard<std::mutex> hold(lock_);
    // After EndOfStream, writes fail as they would with an engine that has gone, and WriteLoop
    // stops.
    if (closed_) return false;
    written_.append(data, size);
    changed_.notify_all();
    return true;
  }
  long Read(char* buffer, size_t size) override {
    std::unique_lock<std::mutex> hold(lock_);
    // A cancel takes priority over pending data and gives -1, which ReadLoop treats as a cancelled
    // read; end of stream with nothing left gives 0.
    changed_.wait(hold, [&] { return cancelled_ || !incoming_.empty() || eof_; });
    if (cancelled_) return -1;
    if (incoming_.empty()) return 0;
    // chunk_ caps each read, so one message can be spread over many reads.
    size_t n = std::min(size, std::min(incoming_.size(), chunk_));
    incoming_.copy(buffer, n);
    incoming_.erase(0, n);
    return static_cast<long>(n);
  }
  void CancelRead() override {
    std::lock_guard<std::mutex> hold(lock_);
    cancelled_ = true;
    changed_.notify_all();
  }

  void Feed(const std::string& bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    incoming_ += bytes;
    changed_.notify_all();
  }
  void EndOfStream() {
    std::lock_guard<std::mutex> hold(lock_);
    eof_ = true;
    // Closing both directions at once is how these tests model the engine going away.
    closed_ = true;
    changed_.notify_all();
  }
  // Reads are served at most chunk bytes at a time.
  void set_chunk(size_t chunk) {
    std::lock_guard<std::mutex> hold(lock_);
    chunk_ = chunk;
  }
  // Waits for count NUL-terminated messages from the client.
  std::vector<Json> WaitForMessages(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    bool ok = changed_.wait_for(hold, kDeadline, [&] {
      // Counts the NULs in everything written so far, so the result may hold more than count
      // messages.
      return static_cast<size_t>(std::count(written_.begin(), written_.end(), '\0')) >= count;
    });
    EXPECT_TRUE(ok) << "client messages did not arrive";
    std::vector<Json> out;
    size_t start = 0;
    for (size_t i = 0; i < written_.size(); ++i) {
      if (written_[i] == '\0') {
        out.push_back(Json::parse(written_.substr(start, i - start)));
        start = i + 1;
      }
    }
    return out;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::string written_;
  std::string incoming_;
  size_t chunk_ = 1 << 20;
  bool cancelled_ = false;
  bool eof_ = false;
  bool closed_ = false;
};

class RecordingDelegate : public DevToolsConnection::Delegate {
 public:
  void OnEvent(Json message) override {
    std::lock_guard<std::mutex> hold(lock_);
    events_.push_back(std::move(message));
    changed_.notify_all();
  }
  void OnReply(DevToolsConnection::ReplyCallback callback, Json result,
               std::string error) override {
    // The callback runs on the reader thread before the count rises, so once a test sees the
    // count, the callback's writes are complete.
    callback(result, error);
    std::lock_guard<std::mutex> hold(lock_);
    ++replies_;
    changed_.notify_all();
  }
  void OnDisconnected() override {
    std::lock_guard<std::mutex> hold(lock_);
    ++disconnects_;
    changed_.notify_all();
  }
  template <typename Pred>
  void WaitFor(Pred pred) {
    std::unique_lock<std::mutex> hold(lock_);
    // The predicate runs with lock_ held, which is why the *_count accessors below take no lock.
    EXPECT_TRUE(changed_.wait_for(hold, kDeadline, [&] { return pred(); }));
  }
  std::vector<Json> events() {
    std::lock_guard<std::mutex> hold(lock_);
    return events_;
  }
  int replies() {
    std::lock_guard<std::mutex> hold(lock_);
    return replies_;
  }
  int disconnects() {
    std::lock_guard<std::mutex> hold(lock_);
    return disconnects_;
  }
  size_t event_count() { return events_.size(); }  // under lock_ inside WaitFor
  int reply_count() { return replies_; }
  int disconnect_count() { return disconnects_; }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Json> events_;
  int replies_ = 0;
  int disconnects_ = 0;
};

TEST(DevToolsConnectionTest, CommandsCarryIdMethodParamsAndSession) {
  MemoryTransport transport;
  RecordingDelegate delegate;
  DevToolsConnection connection(&transport, &delegate);
  connection.Start();
  int a = connection.Send("Browser.getVersion", Json::object());
  int b = connection.Send("Page.navigate", {{"url", "about:blank"}}, "S1");
  EXPECT_GT(a, 0);
  // Ids grow with each accepted command.
  EXPECT_GT(b, a);
  std::vector<Json> sent = transport.WaitForMessages(2);
  ASSERT_EQ(sent.size(), 2u);
  // An empty session adds no sessionId key, while "S1" does.
  EXPECT_EQ(sent[0], Json({{"id", a}, {"method", "Browser.getVersion"}, {"params", Json::object()}}));
  EXPECT_EQ(sent[1], Json({{"id", b}, {"method", "Page.navigate"},
                           {"params", {{"url", "about:blank"}}}, {"sessionId", "S1"}}));
}

TEST(DevToolsConnectionTest, RepliesAndEventsArriveWhateverTheReadSizes) {
  // A chunk of 1 delivers every byte in its own read, and a chunk of 7 cuts messages mid-text;
  // both exercise the buffer shift and the resumed NUL search. 1 MiB delivers the whole stream in
  // one read.
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{1} << 20}) {
    MemoryTransport transport;
    transport.set_chunk(chunk);
    RecordingDelegate delegate;
    DevToolsConnection connection(&transport, &delegate);
    connection.Start();
    std::string got_result, got_error;
    int ok_id = connection.Send("A.ok", Json::object(), "", [&](const Json& r, const std::string& e) {
      got_result = GetString(r, "value");
      EXPECT_TRUE(e.empty());
    });
    int bad_id = connection.Send("A.bad", Json::object(), "", [&](const Json&, const std::string& e) {
      got_error = e;
    });
    std::string stream;
    stream += "{\"method\":\"X.one\",\"params\":{\"n\":1}}";
    stream += '\0';
    // An unreadable message is logged and skipped without ending the connection.
    stream += "not json";
    stream += '\0';
    stream += "{\"id\":" + std::to_string(ok_id) + ",\"result\":{\"value\":\"v\"}}";
    stream += '\0';
    stream += "{\"id\":" + std::to_string(bad_id) + ",\"error\":{\"code\":-32000,\"message\":\"nope\"}}";
    stream += '\0';
    stream += "{\"id\":9999,\"result\":{}}";  // unknown id: ignored
    stream += '\0';
    stream += "{\"method\":\"X.two\",\"params\":{},\"sessionId\":\"S\"}";
    stream += '\0';
    transport.Feed(stream);
    // The unknown id and the bad text add nothing to either count.
    delegate.WaitFor([&] { return delegate.event_count() == 2 && delegate.reply_count() == 2; });
    std::vector<Json> events = delegate.events();
    ASSERT_EQ(events.size(), 2u) << "chunk " << chunk;
    EXPECT_EQ(GetString(events[0], "method"), "X.one");
    EXPECT_EQ(GetString(events[1], "sessionId"), "S");
    EXPECT_EQ(got_result, "v");
    EXPECT_EQ(got_error, "nope");
  }
}

TEST(DevToolsConnectionTest, LargeDataStringsArriveIntact) {
  MemoryTransport transport;
  RecordingDelegate delegate;
  DevToolsConnection connection(&transport, &delegate);
  connection.Start();
  // 200000 bytes is over the 64 KiB threshold, so this message takes the fast path; the scattered
  // characters make any corruption of the copy visible.
  std::string big(200000, 'A');
  for (size_t i = 0; i < big.size(); i += 7) big[i] = "+/09az"[i % 6];
  // data is the first key of params, as the fast path requires; the sessionId keys inside and
  // outside params check that the rest is parsed as usual.
  std::string stream =
      "{\"method\":\"Page.screencastFrame\",\"params\":{\"data\":\"" + big +
      "\",\"metadata\":{\"deviceWidth\":8},\"sessionId\":5},\"sessionId\":\"S\"}";
  stream += '\0';
  // The same shape with an escape in the string, and a "data" that is not
  // params.data: both take the ordinary path.
  std::string escaped = "{\"method\":\"X.y\",\"params\":{\"data\":\"a\\\"b" + big + "\"}}";
  escaped += '\0';
  std::string nested =
      "{\"method\":\"X.z\",\"params\":{\"inner\":{\"data\":\"" + big + "\"},\"data\":\"\"}}";
  nested += '\0';
  transport.Feed(stream + escaped + nested);
  delegate.WaitFor([&] { return delegate.event_count() == 3; });
  std::vector<Json> events = delegate.events();
  ASSERT_EQ(events.size(), 3u);
  const Json& p = GetObject(events[0], "params");
  EXPECT_TRUE(GetString(p, "data") == big);
  EXPECT_EQ(GetInt(p, "sessionId"), 5);
  EXPECT_EQ(GetInt(GetObject(p, "metadata"), "deviceWidth"), 8);
  EXPECT_EQ(GetString(events[0], "sessionId"), "S");
  EXPECT_TRUE(GetString(GetObject(events[1], "params"), "data") == "a\"b" + big);
  EXPECT_TRUE(GetString(GetObject(GetObject(events[2], "params"), "inner"), "data") == big);
  EXPECT_EQ(GetString(GetObject(events[2], "params"), "data"), "");
}

TEST(DevToolsConnectionTest, EndOfStreamIsReportedOnceAndSendingFails) {
  MemoryTransport transport;
  RecordingDelegate delegate;
  DevToolsConnection connection(&transport, &delegate);
  connection.Start();
  bool called = false;
  connection.Send("A.never", Json::object(), "", [&](const Json&, const std::string&) { called = true; });
  // End of stream makes the reader read 0, clear pending_ and report once; from now on the
  // writer's Write fails as well.
  transport.EndOfStream();
  delegate.WaitFor([&] { return delegate.disconnect_count() == 1; });
  EXPECT_FALSE(connection.connected());
  EXPECT_EQ(connection.Send("A.late", Json::object()), 0);
  // Stopping after the reader has already ended must not report a second time.
  connection.Stop();
  EXPECT_EQ(delegate.disconnects(), 1);
  // The pending command's callback was dropped along with pending_.
  EXPECT_FALSE(called);
}

TEST(DevToolsConnectionTest, StopEndsQuietly) {
  MemoryTransport transport;
  RecordingDelegate delegate;
  DevToolsConnection connection(&transport, &delegate);
  connection.Start();
  connection.Send("A.pending", Json::object(), "", [](const Json&, const std::string&) {
    ADD_FAILURE() << "callback after Stop";
  });
  // Stop cancels the blocked read; because stopping_ is already set, the reader leaves without a
  // disconnect and the pending callback is dropped.
  connection.Stop();
  connection.Stop();
  EXPECT_EQ(delegate.disconnects(), 0);
  EXPECT_EQ(connection.Send("A.after", Json::object()), 0);
}

TEST(DevToolsConnectionTest, ConcurrentSendersKeepTheirOwnOrder) {
  MemoryTransport transport;
  RecordingDelegate delegate;
  DevToolsConnection connection(&transport, &delegate);
  connection.Start();
  constexpr int kThreads = 4, kEach = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Each Send queues its text under lock_ in call order, so each thread's i values must appear
    // in order whatever the interleaving.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        connection.Send("T.m", {{"thread", t}, {"i", i}});
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<Json> sent = transport.WaitForMessages(kThreads * kEach);
  ASSERT_EQ(sent.size(), static_cast<size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  std::set<int64_t> ids;
  for (const Json& m : sent) {
    const Json& p = GetObject(m, "params");
    int t = static_cast<int>(GetInt(p, "thread"));
    EXPECT_EQ(GetInt(p, "i"), next[static_cast<size_t>(t)]++);
    ids.insert(GetInt(m, "id"));
  }
  // Ids are unique across all threads.
  EXPECT_EQ(ids.size(), sent.size());
}

// An engine that stops answering does not make commands pile up without
// end: past the limit, sending fails (logged) until replies come again.
TEST(DevToolsConnectionTest, CommandsWaitingForTheEngineAreBounded) {
  MemoryTransport transport;
  RecordingDelegate delegate;
  DevToolsConnection::Limits limits;
  // Only the command count is limited here; the byte bound keeps its default.
  limits.max_pending_commands = 3;
  DevToolsConnection connection(&transport, &delegate, limits);
  connection.Start();
  int first = 0;
  for (int i = 0; i < 3; ++i) {
    int id = connection.Send("A.wait", Json::object(), "", [](const Json&, const std::string&) {});
    EXPECT_NE(id, 0);
    if (i == 0) first = id;
  }
  // Both refusals come from the pending limit; the second one is not logged again.
  EXPECT_EQ(connection.Send("A.more", Json::object()), 0);
  EXPECT_EQ(connection.Send("A.more", Json::object()), 0);
  transport.WaitForMessages(3);
  transport.Feed("{\"id\":" + std::to_string(first) + ",\"result\":{}}" + std::string(1, '\0'));
  delegate.WaitFor([&] { return delegate.reply_count() == 1; });
  // One reply frees a slot, so sending works again.
  EXPECT_NE(connection.Send("A.more", Json::object()), 0);
  connection.Stop();
}

// A command's failure is logged with the command and the reason, also when
// a callback takes the reply.
std::vector<std::string>* g_log_lines = nullptr;
// The observer can run on the reader thread, so g_log_lines is set, read and reset only under this
// lock.
std::mutex g_log_lock;

TEST(DevToolsConnectionTest, ErrorRepliesAreLoggedWithCommandAndReason) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> hold(g_log_lock);
    g_log_lines = &lines;
  }
  logging::SetLogObserverForTesting([](logging::LogSeverity, const std::string& line) {
    std::lock_guard<std::mutex> hold(g_log_lock);
    if (g_log_lines) g_log_lines->push_back(line);
  });
  MemoryTransport transport;
  RecordingDelegate delegate;
  DevToolsConnection connection(&transport, &delegate);
  connection.Start();
  std::string got;
  int with = connection.Send("Page.withCallback", Json::object(), "",
                             [&](const Json&, const std::string& e) { got = e; });
  int without = connection.Send("Page.without", Json::object());
  transport.Feed("{\"id\":" + std::to_string(with) +
                 ",\"error\":{\"code\":-32000,\"message\":\"No frame\"}}" + std::string(1, '\0') +
                 "{\"id\":" + std::to_string(without) +
                 ",\"error\":{\"code\":-32601,\"message\":\"Not found\"}}" + std::string(1, '\0'));
  // Only the command with a callback reaches OnReply; the other one's error is only logged, inside
  // Dispatch.
  delegate.WaitFor([&] { return delegate.reply_count() == 1; });
  // Both replies arrive in one read. Stop joins the reader, which dispatches both before its next
  // read sees the cancel, so the warning for the second reply is logged by the time Stop returns.
  connection.Stop();
  logging::SetLogObserverForTesting(nullptr);
  // The observer is already removed, and holding the lock until the end keeps lines unchanged
  // while it is searched.
  std::lock_guard<std::mutex> hold(g_log_lock);
  g_log_lines = nullptr;
  EXPECT_EQ(got, "No frame");
  auto logged = [&](const std::string& a, const std::string& b) {
    for (const std::string& line : lines) {
      if (line.find(a) != std::string::npos && line.find(b) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(logged("Page.withCallback", "No frame"));
  EXPECT_TRUE(logged("Page.without", "Not found"));
}

}  // namespace
}  // namespace cef_engine
