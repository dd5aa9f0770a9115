// What vemo-host reports: every message and render channel event turned
// into a named event with ordered fields, printed as one readable line or
// as one JSON object.
//
//   HostEvent event = DecodeHostMessage(message);   // e.g. kind "title"
//   std::cout << FormatText(event) << "\n";          // title: "Demo"
//   std::cout << FormatJson(event) << "\n";          // {"event":"title","title":"Demo"}
//
// Strings are UTF-8 (text from the wire that is not becomes U+FFFD); in both
// forms they are quoted and escaped as JSON strings, so one event is always
// one line. Pure functions; any thread.
#ifndef HOST_HOST_EVENTS_H_
#define HOST_HOST_EVENTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/host_session.h"
#include "ipc/ipc/ipc_message.h"
#include "protocol/view_message_params.h"

namespace host {

struct EventField {
  using Value = std::variant<std::string, int64_t, bool, double>;
  std::string name;
  Value value;
  bool operator==(const EventField&) const = default;
};

struct HostEvent {
  std::string kind;
  std::vector<EventField> fields;
  bool operator==(const HostEvent&) const = default;
};

// A message from the sub-process's host channel. Unknown types become kind
// "message" (type, routing), unreadable ones kind "unreadable".
HostEvent DecodeHostMessage(const IPC::Message& message);

// A render channel's event: "render-channel" (state, channel, pid), or for
// a message "js-call" (function, argument, channel, sync, answer) or, for
// anything else, as DecodeHostMessage has it.
HostEvent DecodeRenderEvent(const RenderEvent& event);

// The answer of a synchronous call as a field value (a string for "no
// value" is "(none)").
EventField::Value ReturnValue(const ViewHostMsg_OnJavascriptCallback_ReturnVal& value);

// `kind: value name=value ...`: a field named like the event stands first,
// without its name.
std::string FormatText(const HostEvent& event);
// {"event":kind,"name":value,...}
std::string FormatJson(const HostEvent& event);

// `text` as a quoted JSON string; invalid UTF-8 becomes U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace host

#endif  // HOST_HOST_EVENTS_H_
