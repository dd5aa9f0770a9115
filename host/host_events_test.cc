// Event lines of vemo-host: every message the sub-process sends, in text and
// JSON.
#include "host/host_events.h"

#include <gtest/gtest.h>

#include "ipc/ipc/ipc_sync_message.h"
#include "protocol/view_messages.h"

namespace host {
namespace {

// Pairs one message, held by value, with the exact text and JSON lines expected for it.
struct Case {
  IPC::Message message;
  const char* text;
  const char* json;
};

// Covers every table entry except the two synchronous requests tested below, plus one unknown type
// and one truncated message.
TEST(HostEventsTest, EveryMessageOfTheSubprocessAsALine) {
  ViewHostMsg_OnJavascriptCallback_Params call{u"f", u"x", "ch.r0"};
  // The title holds a character outside the Basic Multilingual Plane, so the UTF-16 surrogate pair
  // must come out as one UTF-8 sequence. The console case shows quotes and newlines escaped in the
  // text form too. The alert's last argument 0 is not printed, and the unknown type 0x30000 is
  // printed in decimal as 196608.
  const Case cases[] = {
      {ViewHostMsg_OnTitleChanged(1, u"Demo \u6f22\U0001F600"), "title: \"Demo \u6f22\U0001F600\"",
       "{\"event\":\"title\",\"title\":\"Demo \u6f22\U0001F600\"}"},
      {ViewHostMsg_OnLoadingStateChanged(1, true), "loading: true",
       "{\"event\":\"loading\",\"loading\":true}"},
      {ViewHostMsg_OnAddressBarChanged(1, "file:///a b.html"), "address: \"file:///a b.html\"",
       "{\"event\":\"address\",\"address\":\"file:///a b.html\"}"},
      {ViewHostMsg_OnProvisionalLoadError(1, "http://x/", -105, u"net::ERR_NAME_NOT_RESOLVED",
                                          true),
       "load-error: url=\"http://x/\" code=-105 text=\"net::ERR_NAME_NOT_RESOLVED\" "
       "main_frame=true",
       "{\"event\":\"load-error\",\"url\":\"http://x/\",\"code\":-105,"
       "\"text\":\"net::ERR_NAME_NOT_RESOLVED\",\"main_frame\":true}"},
      {ViewHostMsg_OnConsoleMessage(1, u"say \"hi\"\n", u"file:///d.html", 12),
       "console: \"say \\\"hi\\\"\\n\" source=\"file:///d.html\" line=12",
       "{\"event\":\"console\",\"console\":\"say \\\"hi\\\"\\n\",\"source\":\"file:///d.html\","
       "\"line\":12}"},
      {ViewHostMsg_OnScriptAlert(1, u"x", u"", "file:///", 0),
       "alert: \"x\" prompt=\"\" origin=\"file:///\"",
       "{\"event\":\"alert\",\"alert\":\"x\",\"prompt\":\"\",\"origin\":\"file:///\"}"},
      {ViewHostMsg_OnCreatedWindow(7), "window-created: routing_id=7",
       "{\"event\":\"window-created\",\"routing_id\":7}"},
      {ViewHostMsg_OnCursorUpdated(1, 65539), "cursor: 65539",
       "{\"event\":\"cursor\",\"cursor\":65539}"},
      {ViewHostMsg_OnTooltipChanged(1, u"tip"), "tooltip: \"tip\"",
       "{\"event\":\"tooltip\",\"tooltip\":\"tip\"}"},
      {ViewHostMsg_DebugOutput(2, "d"), "debug: \"d\" level=2",
       "{\"event\":\"debug\",\"debug\":\"d\",\"level\":2}"},
      {ViewHostMsg_OnJavascriptCallbackAsync(1, call),
       "js-call: function=\"f\" argument=\"x\" channel=\"ch.r0\" sync=false",
       "{\"event\":\"js-call\",\"function\":\"f\",\"argument\":\"x\",\"channel\":\"ch.r0\","
       "\"sync\":false}"},
      {IPC::Message(5, 0x30000, IPC::Message::PRIORITY_NORMAL), "message: type=196608 routing=5",
       "{\"event\":\"message\",\"type\":196608,\"routing\":5}"},
      // A title whose string is cut short.
      {IPC::Message(1, ViewHostMsg_OnTitleChanged::ID, IPC::Message::PRIORITY_NORMAL),
       "unreadable: type=131080", "{\"event\":\"unreadable\",\"type\":131080}"},
  };
  // Each case is decoded once and checked in both output forms.
  for (const Case& c : cases) {
    const HostEvent event = DecodeHostMessage(c.message);
    EXPECT_EQ(FormatText(event), c.text);
    EXPECT_EQ(FormatJson(event), c.json);
  }
}

// Only the request inputs reach the event: 9 becomes the id, and CreateIpcChannel yields no fields
// at all.
TEST(HostEventsTest, SynchronousRequestsOfTheHostChannel) {
  std::vector<char> image;
  std::string name;
  EXPECT_EQ(FormatText(DecodeHostMessage(ViewHostMsg_GetAchievementImage(9, image))),
            "achievement: id=9");
  EXPECT_EQ(FormatText(DecodeHostMessage(ViewHostMsg_CreateIpcChannel(name))), "channel-request:");
}

TEST(HostEventsTest, RenderChannelEvents) {
  RenderEvent event;
  event.channel_name = "ch.r0";
  event.kind = RenderEvent::Kind::kRequested;
  EXPECT_EQ(FormatText(DecodeRenderEvent(event)), "render-channel: \"requested\" channel=\"ch.r0\"");
  event.kind = RenderEvent::Kind::kConnected;
  event.pid = 42;
  // The pid is set to 42 here and is still set for the closed event below, whose line omits it,
  // since only kConnected reports a pid.
  EXPECT_EQ(FormatJson(DecodeRenderEvent(event)),
            "{\"event\":\"render-channel\",\"render-channel\":\"connected\",\"channel\":\"ch.r0\","
            "\"pid\":42}");
  event.kind = RenderEvent::Kind::kClosed;
  EXPECT_EQ(FormatText(DecodeRenderEvent(event)), "render-channel: \"closed\" channel=\"ch.r0\"");

  // Fills the constructor's return slot; the answer under test reaches the event through
  // event.answer instead.
  ViewHostMsg_OnJavascriptCallback_ReturnVal unused;
  event.kind = RenderEvent::Kind::kMessage;
  event.message = std::make_unique<ViewHostMsg_OnJavascriptCallbackSync>(
      1, ViewHostMsg_OnJavascriptCallback_Params{u"vemoDemo", u"hello", "ch.r0"}, unused);
  ViewHostMsg_OnJavascriptCallback_ReturnVal answer;
  struct Answer {
    int32_t type;
    const char* text;
  } answers[] = {{1, "\"hi\""}, {2, "true"}, {3, "-3"}, {4, "0.5"}, {0, "\"(none)\""}};
  for (const Answer& a : answers) {
    answer.type = a.type;
    answer.string_value = u"hi";
    answer.bool_value = true;
    answer.int_value = -3;
    answer.double_value = 0.5;
    event.answer = answer;
    EXPECT_EQ(FormatText(DecodeRenderEvent(event)),
              std::string("js-call: function=\"vemoDemo\" argument=\"hello\" channel=\"ch.r0\" "
                          "sync=true answer=") +
                  a.text);
  }
  // A non-sync message in a render event goes through the same table as host messages.
  event.message = std::make_unique<ViewHostMsg_OnTitleChanged>(1, u"t");
  EXPECT_EQ(FormatText(DecodeRenderEvent(event)), "title: \"t\"");
}

TEST(HostEventsTest, JsonStringsEscapeControlsAndMendInvalidUtf8) {
  EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
  // DEL is escaped like the C0 controls.
  EXPECT_EQ(JsonString("\t\r\n\x01\x1f\x7f"), "\"\\t\\r\\n\\u0001\\u001f\\u007f\"");
  // The invalid byte 0xff becomes U+FFFD, whose UTF-8 is the three bytes EF BF BD.
  EXPECT_EQ(JsonString("bad \xff byte"), "\"bad \xef\xbf\xbd byte\"");
  EXPECT_EQ(JsonString(""), "\"\"");
}

}  // namespace
}  // namespace host
