// The command line of vemo-host, parsed and checked before anything starts.
//
//   HostOptionsResult parsed = ParseHostOptions({"--size", "800x600", "--json"});
//   if (!parsed.error.empty()) { print parsed.error and HostUsage(); exit kUsageExitCode; }
//
// Pure functions; any thread.
#ifndef HOST_HOST_OPTIONS_H_
#define HOST_HOST_OPTIONS_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/view_message_params.h"

namespace host {

inline constexpr int kUsageExitCode = 2;

struct FunctionToBind {
  std::string name;
  bool sync = false;
  bool operator==(const FunctionToBind&) const = default;
};

// Input sent once the page is still: a left click, or text typed as
// character messages (a character outside the BMP as two, a surrogate pair).
struct InputAction {
  enum class Kind { kClick, kType };
  Kind kind = Kind::kClick;
  int x = 0;
  int y = 0;
  std::string text;  // UTF-8
  bool operator==(const InputAction&) const = default;
};

struct HostOptions {
  std::string url;  // empty: the bundled demo page
  int width = 1024;
  int height = 768;
  float scale = 1.0f;
  int tile = 64;
  std::vector<FunctionToBind> bindings;  // in order, one per name (the last one given)
  // The answers of synchronous calls, by function name.
  std::map<std::string, ViewHostMsg_OnJavascriptCallback_ReturnVal> replies;
  std::map<uint32_t, std::filesystem::path> achievements;
  std::vector<InputAction> inputs;  // in order
  std::filesystem::path out = "vemo-host.png";
  double seconds = 10.0;
  bool json = false;
  std::filesystem::path subprocess;  // empty: beside vemo-host
  bool help = false;
};

struct HostOptionsResult {
  HostOptions options;
  std::string error;  // empty when the command line is good
};

// `args` without the program name. Options take their value as the next
// argument or after '='; a single-valued option given twice keeps the last.
HostOptionsResult ParseHostOptions(const std::vector<std::string>& args);

// "TYPE:VALUE" with TYPE string, bool (true|false), int (32-bit) or double
// (finite). Nothing (and *error set) when it is not one of them.
std::optional<ViewHostMsg_OnJavascriptCallback_ReturnVal> ParseReplyValue(std::string_view text,
                                                                          std::string* error);

// The usage text, several lines, ending in a newline.
std::string HostUsage();

// The file:// URL of an absolute path: UTF-8, '\\' as '/', every byte
// outside the unreserved set and "/:" percent-encoded ("/tmp/a b.html" ->
// "file:///tmp/a%20b.html", "C:\\x.html" -> "file:///C:/x.html").
std::string FileUrl(const std::filesystem::path& absolute);

}  // namespace host

#endif  // HOST_HOST_OPTIONS_H_
