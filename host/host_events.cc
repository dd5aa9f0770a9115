/*
 * Turns IPC messages from the sub-process into HostEvent values and prints them. A table keyed by
 * message type maps each known type to a decoder that reads the message's parameter tuple and
 * builds an event whose fields come in a fixed order. Unknown types become "message" and failed
 * reads become "unreadable". Render channel events are either state changes or messages; the
 * synchronous JavaScript call is decoded apart from the table because it carries an answer.
 * FormatText and FormatJson share FormatValue, which quotes every string through JsonString, so
 * strings are escaped the same way in both forms.
 */
#include "host/host_events.h"

#include <charconv>
#include <cstdio>
#include <functional>
#include <map>

#include "ipc/base/utf_string_conversions.h"
#include "protocol/view_messages.h"

namespace host {
namespace {

using ReturnVal = ViewHostMsg_OnJavascriptCallback_ReturnVal;

std::string Utf8(const string16& text) { return ipcbase::UTF16ToUTF8(text); }
// Wire text that should be UTF-8, made so.
std::string Utf8(const std::string& text) { return Utf8(ipcbase::UTF8ToUTF16(text)); }

// The type is kept so the line still says which message failed to read.
HostEvent Unreadable(const IPC::Message& message) {
  return {"unreadable", {{"type", static_cast<int64_t>(message.type())}}};
}

// The inputs of message M: a synchronous request's or an asynchronous message's.
template <class M>
auto InputsOf(int) -> typename M::SendParam;
// Used only inside decltype with argument 0: the int overload is an exact match and wins when
// M::SendParam exists; otherwise substitution fails, and the long overload yields M::Param.
// Neither needs a definition.
template <class M>
auto InputsOf(long) -> typename M::Param;

// Reads message M and builds its event from the parameters, or "unreadable".
template <class M, class Build>
HostEvent Decode(const IPC::Message& message, Build build) {
  decltype(InputsOf<M>(0)) p;
  // std::apply spreads the tuple over build's parameters, so each lambda's parameter list must
  // match the message's parameters in type and order.
  if (!M::Read(&message, &p)) return Unreadable(message);
  return std::apply(build, p);
}

using Decoder = std::function<HostEvent(const IPC::Message&)>;

const std::map<uint32_t, Decoder>& Decoders() {
  // Built once on first use, which the language makes safe under concurrent first calls; after
  // that it is only read.
  static const std::map<uint32_t, Decoder> decoders = {
      {ViewHostMsg_DebugOutput::ID,
       [](const IPC::Message& m) {
         // The field named like the kind comes first so FormatText prints it without a name, e.g.
         // debug: "d" level=2.
         return Decode<ViewHostMsg_DebugOutput>(m, [](int32_t level, const std::string& text) {
           return HostEvent{"debug", {{"debug", Utf8(text)}, {"level", int64_t{level}}}};
         });
       }},
      {ViewHostMsg_OnLoadingStateChanged::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_OnLoadingStateChanged>(
             m, [](bool loading) { return HostEvent{"loading", {{"loading", loading}}}; });
       }},
      {ViewHostMsg_OnAddressBarChanged::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_OnAddressBarChanged>(m, [](const std::string& url) {
           return HostEvent{"address", {{"address", Utf8(url)}}};
         });
       }},
      {ViewHostMsg_OnProvisionalLoadError::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_OnProvisionalLoadError>(
             m, [](const std::string& url, int32_t code, const string16& text, bool main_frame) {
               return HostEvent{"load-error",
                                {{"url", Utf8(url)},
                                 {"code", int64_t{code}},
                                 {"text", Utf8(text)},
                                 {"main_frame", main_frame}}};
             });
       }},
      {ViewHostMsg_OnConsoleMessage::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_OnConsoleMessage>(
             m, [](const string16& text, const string16& source, int32_t line) {
               return HostEvent{"console",
                                {{"console", Utf8(text)},
                                 {"source", Utf8(source)},
                                 {"line", int64_t{line}}}};
             });
       }},
      {ViewHostMsg_OnScriptAlert::ID,
       [](const IPC::Message& m) {
         // The trailing int32 parameter is read but not reported.
         return Decode<ViewHostMsg_OnScriptAlert>(
             m, [](const string16& text, const string16& prompt, const std::string& origin,
                   int32_t) {
               return HostEvent{"alert",
                                {{"alert", Utf8(text)},
                                 {"prompt", Utf8(prompt)},
                                 {"origin", Utf8(origin)}}};
             });
       }},
      {ViewHostMsg_OnTitleChanged::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_OnTitleChanged>(m, [](const string16& title) {
           return HostEvent{"title", {{"title", Utf8(title)}}};
         });
       }},
      {ViewHostMsg_OnTooltipChanged::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_OnTooltipChanged>(m, [](const string16& text) {
           return HostEvent{"tooltip", {{"tooltip", Utf8(text)}}};
         });
       }},
      {ViewHostMsg_OnCreatedWindow::ID,
       [](const IPC::Message& m) {
         // Reads no parameters and uses the header's routing id, so this entry never yields
         // "unreadable".
         return HostEvent{"window-created", {{"routing_id", int64_t{m.routing_id()}}}};
       }},
      {ViewHostMsg_OnCursorUpdated::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_OnCursorUpdated>(m, [](uint64_t cursor) {
           return HostEvent{"cursor", {{"cursor", static_cast<int64_t>(cursor)}}};
         });
       }},
      {ViewHostMsg_OnJavascriptCallbackAsync::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_OnJavascriptCallbackAsync>(
             m, [](const ViewHostMsg_OnJavascriptCallback_Params& call) {
               // sync false separates this from the event DecodeSyncCall builds for the
               // synchronous call.
               return HostEvent{"js-call",
                                {{"function", Utf8(call.function_name)},
                                 {"argument", Utf8(call.argument)},
                                 {"channel", Utf8(call.channel_name)},
                                 {"sync", false}}};
             });
       }},
      {ViewHostMsg_GetAchievementImage::ID,
       [](const IPC::Message& m) {
         return Decode<ViewHostMsg_GetAchievementImage>(m, [](uint32_t id) {
           return HostEvent{"achievement", {{"id", int64_t{id}}}};
         });
       }},
      {ViewHostMsg_CreateIpcChannel::ID,
       [](const IPC::Message&) { return HostEvent{"channel-request", {}}; }},
  };
  return decoders;
}

HostEvent DecodeSyncCall(const RenderEvent& event) {
  ViewHostMsg_OnJavascriptCallbackSync::SendParam p;
  // The request's inputs (SendParam) are read; the first element holds the call.
  if (!ViewHostMsg_OnJavascriptCallbackSync::Read(event.message.get(), &p)) {
    return Unreadable(*event.message);
  }
  const ViewHostMsg_OnJavascriptCallback_Params& call = std::get<0>(p);
  HostEvent result{"js-call",
                   {{"function", Utf8(call.function_name)},
                    {"argument", Utf8(call.argument)},
                    {"channel", Utf8(call.channel_name)},
                    {"sync", true}}};
  // The answer field is added only when event.answer holds a value.
  if (event.answer) result.fields.push_back({"answer", ReturnValue(*event.answer)});
  return result;
}

// kMessage, and any value outside the enumerators, falls through to "message".
const char* StateName(RenderEvent::Kind kind) {
  switch (kind) {
    case RenderEvent::Kind::kRequested: return "requested";
    case RenderEvent::Kind::kConnected: return "connected";
    case RenderEvent::Kind::kClosed: return "closed";
    case RenderEvent::Kind::kFailed: return "failed";
    case RenderEvent::Kind::kMessage: break;
  }
  return "message";
}

std::string FormatNumber(double value) {
  char buffer[32];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // e.g. 0.5 gives "0.5"; any failure yields "0".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

std::string FormatValue(const EventField::Value& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return JsonString(*text);
  if (const auto* number = std::get_if<int64_t>(&value)) return std::to_string(*number);
  if (const auto* flag = std::get_if<bool>(&value)) return *flag ? "true" : "false";
  // The double alternative is the only one left at this point.
  return FormatNumber(std::get<double>(value));
}

}  // namespace

HostEvent DecodeHostMessage(const IPC::Message& message) {
  auto it = Decoders().find(message.type());
  // Both Decoders() calls return the same static map, so comparing against its end() is valid.
  if (it != Decoders().end()) return it->second(message);
  return {"message",
          {{"type", static_cast<int64_t>(message.type())},
           {"routing", int64_t{message.routing_id()}}}};
}

HostEvent DecodeRenderEvent(const RenderEvent& event) {
  if (event.kind != RenderEvent::Kind::kMessage) {
    // Only kConnected adds a pid field; the others report state and channel name only.
    HostEvent result{"render-channel",
                     {{"render-channel", std::string(StateName(event.kind))},
                      {"channel", event.channel_name}}};
    if (event.kind == RenderEvent::Kind::kConnected) {
      result.fields.push_back({"pid", int64_t{event.pid}});
    }
    return result;
  }
  // A message event without a message has no type to report, so its event has no fields.
  if (!event.message) return {"unreadable", {}};
  // Checked before the table, which has no entry for this type; DecodeHostMessage alone would
  // report it as a plain "message".
  if (event.message->type() == ViewHostMsg_OnJavascriptCallbackSync::ID) {
    return DecodeSyncCall(event);
  }
  return DecodeHostMessage(*event.message);
}

EventField::Value ReturnValue(const ReturnVal& value) {
  switch (value.type) {
    case ReturnVal::TYPE_STRING: return Utf8(value.string_value);
    case ReturnVal::TYPE_BOOL: return value.bool_value;
    case ReturnVal::TYPE_INT: return int64_t{value.int_value};
    case ReturnVal::TYPE_DOUBLE: return value.double_value;
    // Any other type becomes the string "(none)", which FormatValue then prints quoted.
    default: return std::string("(none)");
  }
}

std::string FormatText(const HostEvent& event) {
  std::string line = event.kind + ":";
  for (const EventField& field : event.fields) {
    line += " ";
    // Each field is preceded by a space, so an event with no fields ends right after the colon.
    if (field.name != event.kind) line += field.name + "=";
    line += FormatValue(field.value);
  }
  return line;
}

std::string FormatJson(const HostEvent& event) {
  // Appends only (GCC 12 warns falsely about `"literal" + string` here).
  std::string line = "{\"event\":";
  line += JsonString(event.kind);
  for (const EventField& field : event.fields) {
    line += ',';
    // Field names also go through JsonString, so names are escaped like values.
    line += JsonString(field.name);
    line += ':';
    line += FormatValue(field.value);
  }
  line += '}';
  return line;
}

std::string JsonString(std::string_view text) {
  // The round trip through UTF-16 replaces invalid UTF-8 with U+FFFD before escaping.
  const std::string valid = Utf8(ipcbase::UTF8ToUTF16(text));
  std::string quoted = "\"";
  // Bytes are read as unsigned so that bytes of multi-byte UTF-8 (0x80 and up) pass through raw
  // instead of testing below 0x20 as negative chars.
  for (unsigned char c : valid) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", c);
          quoted += escape;
        } else {
          quoted += static_cast<char>(c);
        }
    }
  }
  return quoted + "\"";
}

}  // namespace host
