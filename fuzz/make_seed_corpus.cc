// Writes the seed corpus of the wire fuzzer: one file per catalogue message
// (a valid sample), a sync reply, an error reply, the hello message, and a
// stream of several messages back to back. With a second directory, also
// the seeds of the channel fuzzer: streams a host could write (a seed byte
// for the sizes of the writes, then the bytes).
//
//   make_seed_corpus <wire directory> [<channel directory>]

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ipc/ipc/ipc_channel.h"
#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"

namespace {

// The message's complete wire bytes, header and payload together, as the channel would write them.
std::string Bytes(const IPC::Message& m) { return std::string(m.data(), m.size()); }

// Creates or truncates the file; false if it could not be opened or written.
bool WriteFile(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Builds a bare header from chosen fields, so a seed can declare sizes, routing and flags that no
// constructed Message would carry; the bytes are copied in the host's own layout and byte order.
std::string Header(uint32_t payload_size, int32_t routing, uint32_t type, uint32_t flags) {
  const IPC::Message::Header header{payload_size, routing, type, flags};
  return std::string(reinterpret_cast<const char*>(&header), sizeof(header));
}

// Streams for the channel fuzzer; `all` is every sample back to back.
bool WriteChannelSeeds(const std::string& dir, const std::string& all) {
  // Requests from the host, one that unblocks a waiting sender and one that
  // does not, and the replies a broken host could make up.
  IPC::Message unblocking(IPC::kRoutingIdControl, 0x10077, IPC::Message::PRIORITY_NORMAL);
  // Marked sync and unblock, with request id 7: a request the channel routes as one that may wake
  // a waiting sender.
  unblocking.set_sync();
  unblocking.set_unblock();
  IPC::SyncMessage::WriteRequestId(&unblocking, 7);
  // Sync without unblock, request id 8, so it is routed as an ordinary request to the listener
  // thread.
  IPC::Message blocking(IPC::kRoutingIdControl, 0x10078, IPC::Message::PRIORITY_NORMAL);
  blocking.set_sync();
  IPC::SyncMessage::WriteRequestId(&blocking, 8);
  // A reply to a request this side never sent, so no waiting sender matches it.
  std::unique_ptr<IPC::Message> stray = IPC::SyncMessage::MakeReply(blocking);
  // A reply flag with no request id written into its payload.
  IPC::Message no_id(IPC::kRoutingIdControl, IPC::kReplyMessageType,
                     IPC::Message::PRIORITY_NORMAL);
  no_id.set_reply();
  // Appears twice in the "sync_routing" seed, so the same ids arrive again after their first
  // round.
  const std::string sync = Bytes(unblocking) + Bytes(blocking) + Bytes(*stray) + Bytes(no_id);

  // The two declared payload sizes differ by one byte, so with the header added one message sits
  // exactly at kMaximumMessageSize and the other just past it.
  const std::string limit_header =
      Header(IPC::Channel::kMaximumMessageSize - 16, IPC::kRoutingIdControl, 0x10009, 2);
  const std::string over_header =
      Header(IPC::Channel::kMaximumMessageSize - 15, IPC::kRoutingIdControl, 0x10009, 2);
  // Each stream begins with the byte that seeds the channel fuzzer's piece sizes, followed by the
  // bytes the host writes; only 300 payload bytes follow limit_header, far fewer than it declares.
  const std::pair<const char*, std::string> seeds[] = {
      {"all_small_writes", std::string(1, '\x01') + all},
      {"all_large_writes", std::string(1, '\x00') + all},
      {"sync_routing", std::string(1, '\x02') + sync + sync},
      {"header_at_the_limit", std::string(1, '\x03') + all.substr(0, 40) + limit_header +
                                  std::string(300, 'p')},
      {"header_over_the_limit", std::string(1, '\x04') + over_header},
      {"hello_again", std::string(1, '\x05') + Header(4, IPC::kRoutingIdNone,
                                                      IPC::kHelloMessageType, 2) +
                          std::string("\x34\x12\x00\x00", 4)},
  };
  bool ok = true;
  // With &= every seed is still written after an earlier write fails.
  for (const auto& [name, bytes] : seeds) ok &= WriteFile(dir, name, bytes);
  return ok;
}

}  // namespace

// Exits with 2 on wrong arguments, 1 if any file could not be written, 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: %s <wire directory> [<channel directory>]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  // Three 16x16 tiles for the create and resize messages.
  const ViewMsg_Tile_Params tiles{{{0, 0, 16, 16}, {16, 0, 16, 16}, {0, 16, 16, 16}}};
  // Out-parameters the sync messages' constructors take; only the request bytes are written, so
  // they stay empty.
  ViewHostMsg_OnJavascriptCallback_ReturnVal return_value;
  std::vector<char> image;
  std::string channel_name;

  std::vector<std::pair<std::string, std::unique_ptr<IPC::Message>>> seeds;
  // Takes ownership of the raw pointer; seeds frees every message at the end of main.
  auto add = [&seeds](const char* name, IPC::Message* m) { seeds.emplace_back(name, m); };
  add("ViewMsg_CreateWindow", new ViewMsg_CreateWindow(5, 1920, 1080, 1.25f, tiles, "shm_5"));
  add("ViewMsg_DestroyWindow", new ViewMsg_DestroyWindow(5));
  add("ViewMsg_MouseMoved", new ViewMsg_MouseMoved(5, 0x200, 0, 0x00400030));
  add("ViewMsg_MouseButton", new ViewMsg_MouseButton(5, 0x201, 1, 0x00400030));
  add("ViewMsg_MouseWheel", new ViewMsg_MouseWheel(5, 0, -120));
  add("ViewMsg_KeyEvent", new ViewMsg_KeyEvent(5, 0x100, 0x41, 0x001e0001, 0));
  add("ViewMsg_NavigateTo", new ViewMsg_NavigateTo(5, "https://example.org/"));
  add("ViewMsg_ExecuteJavascript", new ViewMsg_ExecuteJavascript(5, u"run()"));
  add("ViewMsg_AddBindOnStartLoading", new ViewMsg_AddBindOnStartLoading(5, u"notify", true));
  add("ViewMsg_CloseSharedMemory", new ViewMsg_CloseSharedMemory(5));
  add("ViewMsg_ResizeWindow", new ViewMsg_ResizeWindow(5, 800, 600, 1.0f, tiles, "shm_5b"));
  add("ViewHostMsg_DebugOutput", new ViewHostMsg_DebugOutput(1, "debug"));
  add("ViewHostMsg_OnLoadingStateChanged", new ViewHostMsg_OnLoadingStateChanged(5, true));
  add("ViewHostMsg_OnJavascriptCallbackAsync",
      new ViewHostMsg_OnJavascriptCallbackAsync(1, {u"notify", u"arg", "chan"}));
  // Kept as a raw pointer so its reply can be built below; seeds still owns it.
  auto* js_sync =
      new ViewHostMsg_OnJavascriptCallbackSync(1, {u"ask", u"q", "chan"}, return_value);
  add("ViewHostMsg_OnJavascriptCallbackSync", js_sync);
  add("ViewHostMsg_OnAddressBarChanged", new ViewHostMsg_OnAddressBarChanged(5, "https://a/"));
  add("ViewHostMsg_OnProvisionalLoadError",
      new ViewHostMsg_OnProvisionalLoadError(5, "https://x/", -105, u"failed", true));
  add("ViewHostMsg_OnConsoleMessage", new ViewHostMsg_OnConsoleMessage(5, u"hi", u"a.js", 3));
  add("ViewHostMsg_OnScriptAlert", new ViewHostMsg_OnScriptAlert(5, u"msg", u"", "https://o/", 0));
  add("ViewHostMsg_OnTitleChanged", new ViewHostMsg_OnTitleChanged(5, u"Title"));
  add("ViewHostMsg_OnTooltipChanged", new ViewHostMsg_OnTooltipChanged(5, u"tip"));
  add("ViewHostMsg_OnCreatedWindow", new ViewHostMsg_OnCreatedWindow(5));
  add("ViewHostMsg_OnCursorUpdated", new ViewHostMsg_OnCursorUpdated(5, 0x10003));
  auto* image_request = new ViewHostMsg_GetAchievementImage(42, image);
  add("ViewHostMsg_GetAchievementImage", image_request);
  add("ViewHostMsg_CreateIpcChannel", new ViewHostMsg_CreateIpcChannel(channel_name));

  // Replies: a return value, image bytes, and an error reply.
  std::unique_ptr<IPC::Message> js_reply = IPC::SyncMessage::MakeReply(*js_sync);
  // Fills the reply built from js_sync with one return value, so the reply carries js_sync's
  // request id.
  ViewHostMsg_OnJavascriptCallbackSync::WriteReplyParams(
      js_reply.get(), std::make_tuple(ViewHostMsg_OnJavascriptCallback_ReturnVal{4, u"", false, 0, 0.5}));
  std::unique_ptr<IPC::Message> image_reply = IPC::SyncMessage::MakeReply(*image_request);
  ViewHostMsg_GetAchievementImage::WriteReplyParams(
      image_reply.get(), std::make_tuple(std::vector<char>{'\x89', 'P', 'N', 'G'}));
  // A second reply to the same image request, flagged as an error instead of carrying bytes.
  std::unique_ptr<IPC::Message> error_reply = IPC::SyncMessage::MakeReply(*image_request);
  error_reply->set_reply_error();
  seeds.emplace_back("reply_OnJavascriptCallbackSync", std::move(js_reply));
  seeds.emplace_back("reply_GetAchievementImage", std::move(image_reply));
  seeds.emplace_back("reply_error", std::move(error_reply));

  // Routed to no view and carrying one int, as the host's hello does.
  auto hello = std::make_unique<IPC::Message>(IPC::kRoutingIdNone, IPC::kHelloMessageType,
                                              IPC::Message::PRIORITY_NORMAL);
  hello->WriteInt(0x1234);
  seeds.emplace_back("hello", std::move(hello));

  std::string stream;
  bool ok = true;
  // Each message becomes its own file and is also appended to stream, so "stream_of_all" holds
  // every seed back to back in the same order.
  for (const auto& [name, message] : seeds) {
    ok &= WriteFile(dir, name, Bytes(*message));
    stream += Bytes(*message);
  }
  ok &= WriteFile(dir, "stream_of_all", stream);
  // The channel seeds get the same concatenated stream as their base.
  if (argc == 3) ok &= WriteChannelSeeds(argv[2], stream);
  if (!ok) {
    std::fprintf(stderr, "cannot write the corpus into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
