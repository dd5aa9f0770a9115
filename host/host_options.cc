/*
 * Turns vemo-host's argument list into HostOptions and stops at the first bad argument with a
 * message for the user. ParseHostOptions walks the arguments and looks each name up in the static
 * Rules() table. It hands the value, taken after '=' or from the next argument, to that rule's
 * setter. A setter either writes its field and returns an empty string, or returns a message that
 * ends parsing at once. Checks that involve several options, the tile count and click positions,
 * run in CheckTogether only after the last argument, so option order does not matter to them.
 */
#include "host/host_options.h"

#include <charconv>
#include <cstdio>
#include <cmath>
#include <functional>
#include <limits>

#include "host/surface.h"
#include "ipc/base/utf_string_conversions.h"

namespace host {
namespace {

using ReturnVal = ViewHostMsg_OnJavascriptCallback_ReturnVal;

// WIDTH and HEIGHT of --size must each lie in 1..16384; SetSize's message prints this constant
// through std::to_string, so the message follows any change to it.
constexpr int kMaxViewEdge = 16384;
// SetScale's message spells out 100 as a literal, so a change here must be made there as well.
constexpr double kMaxScale = 100.0;
// One day, 86400 seconds; SetSeconds' message says "at most a day" in words.
constexpr double kMaxSeconds = 24 * 60 * 60;

// A whole decimal number of type T; nothing for trailing text or overflow.
template <class T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  // Empty text and a leading '+' fail here, so "+8" is refused as --tile; from_chars skips no
  // whitespace, so " 8" also fails, at the next check.
  if (text.empty() || text.front() == '+') return std::nullopt;
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // There are two ways to fail: ec reports no digits or an out-of-range value (e.g. "3000000000"
  // as int32_t), and ptr short of end means trailing text. So "1x" or "60x" give nothing instead
  // of 1 or 60.
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// from_chars for double accepts "inf", "infinity" and "nan"; this drops them, so --scale nan and
// double:inf fail while "-1.25e2" passes as -125.
std::optional<double> ParseFinite(std::string_view text) {
  std::optional<double> value = ParseNumber<double>(text);
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Splits "left<separator>right" at the first separator.
bool Split(std::string_view text, char separator, std::string_view* left, std::string_view* right) {
  // On failure left and right are left untouched, which AddBinding relies on by presetting name.
  // Only the first separator splits, so "80x60x" gives right "60x" and "1,2,3" gives "2,3", both
  // then refused by ParseNumber.
  const size_t at = text.find(separator);
  if (at == std::string_view::npos) return false;
  *left = text.substr(0, at);
  *right = text.substr(at + 1);
  return true;
}

using Setter = std::function<std::string(std::string_view value, HostOptions* options)>;

// Both halves must parse and lie in 1..kMaxViewEdge. w and h stay empty when there is no 'x', so
// "800" falls into the same error. The options change only after every check passes.
std::string SetSize(std::string_view value, HostOptions* options) {
  std::string_view width, height;
  std::optional<int> w, h;
  if (Split(value, 'x', &width, &height)) {
    w = ParseNumber<int>(width);
    h = ParseNumber<int>(height);
  }
  if (!w || !h || *w < 1 || *h < 1 || *w > kMaxViewEdge || *h > kMaxViewEdge) {
    return "--size wants WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxViewEdge) + ", not '" +
           std::string(value) + "'";
  }
  options->width = *w;
  options->height = *h;
  return {};
}

// The bounds are checked on the double before narrowing to float, so no accepted value can
// overflow the float.
std::string SetScale(std::string_view value, HostOptions* options) {
  std::optional<double> scale = ParseFinite(value);
  if (!scale || *scale <= 0 || *scale > kMaxScale) {
    return "--scale wants a number above 0 and at most 100, not '" + std::string(value) + "'";
  }
  options->scale = static_cast<float>(*scale);
  return {};
}

// Only a lower bound here: how small a tile may be depends on the view size, which CheckTogether
// checks once all options are in.
std::string SetTile(std::string_view value, HostOptions* options) {
  std::optional<int> tile = ParseNumber<int>(value);
  if (!tile || *tile < 1) return "--tile wants a whole number of pixels of 1 or more, not '" +
                                 std::string(value) + "'";
  options->tile = *tile;
  return {};
}

// name starts as the whole value because Split leaves it unchanged when there is no ':'. "f:sync"
// is synchronous, "f" is not, and ":sync" leaves name empty.
std::string AddBinding(std::string_view value, HostOptions* options) {
  std::string_view name = value, kind;
  bool sync = false;
  if (Split(value, ':', &name, &kind)) {
    if (kind != "sync") return "--bind wants NAME or NAME:sync, not '" + std::string(value) + "'";
    sync = true;
  }
  if (name.empty()) return "--bind wants a function name";
  // A name given again replaces the earlier entry and moves to the end, so --bind f:sync --bind f
  // leaves one non-synchronous f.
  std::erase_if(options->bindings, [&](const FunctionToBind& b) { return b.name == name; });
  options->bindings.push_back({std::string(name), sync});
  return {};
}

std::string AddReply(std::string_view value, HostOptions* options) {
  std::string_view name, typed;
  // Splits at the first '=', so a name cannot hold '=' but the TYPE:VALUE part may.
  // ParseReplyValue's message gets the name as a prefix, e.g. "--reply f: bool wants true or
  // false, not 'yes'".
  if (!Split(value, '=', &name, &typed) || name.empty()) {
    return "--reply wants NAME=TYPE:VALUE, not '" + std::string(value) + "'";
  }
  std::string error;
  std::optional<ReturnVal> reply = ParseReplyValue(typed, &error);
  if (!reply) return "--reply " + std::string(name) + ": " + error;
  // Keyed by name: a later --reply for the same name replaces the earlier one.
  options->replies[std::string(name)] = *reply;
  return {};
}

std::string AddAchievement(std::string_view value, HostOptions* options) {
  std::string_view id, file;
  std::optional<uint32_t> number;
  // number is set only when an '=' is present; parsing as uint32_t refuses a sign, so "-1=a.png"
  // fails just like "x=a.png".
  if (Split(value, '=', &id, &file)) number = ParseNumber<uint32_t>(id);
  if (!number || file.empty()) {
    return "--achievement wants ID=FILE.png with a number ID, not '" + std::string(value) + "'";
  }
  // The bytes are read as UTF-8 through std::u8string, whatever the locale; a later --achievement
  // with the same ID replaces the file.
  options->achievements[*number] = std::filesystem::path(std::u8string(file.begin(), file.end()));
  return {};
}

std::string AddClick(std::string_view value, HostOptions* options) {
  std::string_view x, y;
  std::optional<int> px, py;
  if (Split(value, ',', &x, &y)) {
    px = ParseNumber<int>(x);
    py = ParseNumber<int>(y);
  }
  // Only negatives are refused here. The right and bottom edges depend on --size, which may come
  // later, so CheckTogether tests them.
  if (!px || !py || *px < 0 || *py < 0) {
    return "--click wants X,Y in view pixels, not '" + std::string(value) + "'";
  }
  // Clicks and typed text share one list, which keeps their command-line order.
  options->inputs.push_back({InputAction::Kind::kClick, *px, *py, {}});
  return {};
}

std::string AddTyping(std::string_view value, HostOptions* options) {
  if (value.empty()) return "--type wants some text";
  // x and y mean nothing for typing and stay 0; the text is stored with its bytes unchanged.
  options->inputs.push_back({InputAction::Kind::kType, 0, 0, std::string(value)});
  return {};
}

std::string SetSeconds(std::string_view value, HostOptions* options) {
  std::optional<double> seconds = ParseFinite(value);
  // Accepts 0 < T <= 86400: "0" and "-3" fail, and fractions such as 2.5 pass.
  if (!seconds || *seconds <= 0 || *seconds > kMaxSeconds) {
    return "--seconds wants a number of seconds above 0 (at most a day), not '" +
           std::string(value) + "'";
  }
  options->seconds = *seconds;
  return {};
}

// Reads the argument's bytes as UTF-8 when building the path, as AddAchievement does.
std::filesystem::path PathOf(std::string_view value) {
  return std::filesystem::path(std::u8string(value.begin(), value.end()));
}

// Follows the Setter convention: a message for an empty value, otherwise an empty string meaning
// success.
std::string NotEmpty(const char* option, std::string_view value) {
  return value.empty() ? std::string(option) + " wants a value" : std::string();
}

// One row of the option table. takes_value false marks a flag, which ParseHostOptions refuses to
// give an inline '=' value. set returns an empty string on success, else the message.
struct OptionRule {
  const char* name;
  bool takes_value;
  Setter set;
};

// Built once on first use (a function-local static, initialised thread-safely) and searched in
// order by FindRule; a new option needs a row here and its line in HostUsage.
const std::vector<OptionRule>& Rules() {
  static const std::vector<OptionRule> rules = {
      {"--url", true,
       [](std::string_view v, HostOptions* o) {
         // The field is written before the empty check, but an empty value then ends parsing with
         // an error.
         o->url = v;
         return NotEmpty("--url", v);
       }},
      {"--size", true, SetSize},
      {"--scale", true, SetScale},
      {"--tile", true, SetTile},
      {"--bind", true, AddBinding},
      {"--reply", true, AddReply},
      {"--achievement", true, AddAchievement},
      {"--out", true,
       [](std::string_view v, HostOptions* o) {
         o->out = PathOf(v);
         return NotEmpty("--out", v);
       }},
      {"--click", true, AddClick},
      {"--type", true, AddTyping},
      {"--seconds", true, SetSeconds},
      {"--subprocess", true,
       [](std::string_view v, HostOptions* o) {
         o->subprocess = PathOf(v);
         return NotEmpty("--subprocess", v);
       }},
      {"--json", false,
       [](std::string_view, HostOptions* o) {
         o->json = true;
         return std::string();
       }},
      {"--help", false,
       [](std::string_view, HostOptions* o) {
         o->help = true;
         return std::string();
       }},
  };
  return rules;
}

const OptionRule* FindRule(std::string_view name) {
  // -h is the only short name. The pointer returned points into the static table and stays valid
  // for the program's life.
  if (name == "-h") name = "--help";
  for (const OptionRule& rule : Rules()) {
    if (name == rule.name) return &rule;
  }
  return nullptr;
}

// The checks that need every option.
std::string CheckTogether(const HostOptions& options) {
  // The tests expect the default 1024x768 view with --tile 4 to count 49152 tiles, and 1920x1080
  // with --tile 8 to count 32400, both above the 16384 they expect of Surface::kMaxCounters.
  const size_t tiles = TileGridCount(options.width, options.height, options.tile);
  if (tiles > Surface::kMaxCounters) {
    return "--tile " + std::to_string(options.tile) + " makes " + std::to_string(tiles) +
           " tiles of a " + std::to_string(options.width) + "x" + std::to_string(options.height) +
           " view; at most " + std::to_string(Surface::kMaxCounters) + " fit: use larger tiles";
  }
  // Checked against the final size, so a click may come before --size. Coordinates start at 0, so
  // x equal to width is outside, e.g. 1024,5 in a 1024x768 view. Only the first bad click is
  // reported.
  for (const InputAction& input : options.inputs) {
    if (input.kind == InputAction::Kind::kClick &&
        (input.x >= options.width || input.y >= options.height)) {
      return "--click " + std::to_string(input.x) + "," + std::to_string(input.y) +
             " is outside the " + std::to_string(options.width) + "x" +
             std::to_string(options.height) + " view";
    }
  }
  return {};
}

}  // namespace

// Splits at the first ':', so a string may itself contain ':' ("string:a:b c" gives "a:b c"), and
// "string:" gives an empty string. Text with no ':' at all, including "", fails with the
// TYPE:VALUE message.
std::optional<ReturnVal> ParseReplyValue(std::string_view text, std::string* error) {
  std::string_view type, value;
  if (!Split(text, ':', &type, &value)) {
    *error = "wants TYPE:VALUE with TYPE string, bool, int or double, not '" + std::string(text) +
             "'";
    return std::nullopt;
  }
  ReturnVal reply;
  if (type == "string") {
    reply.type = ReturnVal::TYPE_STRING;
    reply.string_value = ipcbase::UTF8ToUTF16(value);
  } else if (type == "bool" && (value == "true" || value == "false")) {
    reply.type = ReturnVal::TYPE_BOOL;
    reply.bool_value = value == "true";
  } else if (type == "int" && ParseNumber<int32_t>(value)) {
    reply.type = ReturnVal::TYPE_INT;
    reply.int_value = *ParseNumber<int32_t>(value);
  } else if (type == "double" && ParseFinite(value)) {
    reply.type = ReturnVal::TYPE_DOUBLE;
    reply.double_value = *ParseFinite(value);
  } else if (type == "bool" || type == "int" || type == "double") {
    const char* what = type == "bool"  ? "true or false"
                       : type == "int" ? "a 32-bit whole number"
                                       : "a finite number";
    *error = std::string(type) + " wants " + what + ", not '" + std::string(value) + "'";
    return std::nullopt;
  } else {
    *error = "unknown type '" + std::string(type) + "' (string, bool, int or double)";
    return std::nullopt;
  }
  return reply;
}

// Stops at the first error and returns it together with the options filled in so far.
// CheckTogether runs only when every argument was accepted.
HostOptionsResult ParseHostOptions(const std::vector<std::string>& args) {
  HostOptionsResult result;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name = arg, value;
    // An inline value needs the "--" prefix and splits at the first '=', so "--reply=g=int:1"
    // gives the value "g=int:1". "-h=x" is looked up whole and is unknown.
    const bool inline_value = arg.rfind("--", 0) == 0 && Split(arg, '=', &name, &value);
    const OptionRule* rule = FindRule(name);
    if (!rule) {
      // An argument beginning with '-' is an unknown option, reported by its name alone
      // ("--frobnicate=1" as '--frobnicate'). Anything else is a positional argument, which no
      // option takes.
      result.error = arg.rfind("-", 0) == 0 ? "unknown option '" + std::string(name) + "'"
                                            : "unexpected argument '" + std::string(arg) + "'";
      return result;
    }
    if (!rule->takes_value && inline_value) {
      result.error = std::string(rule->name) + " takes no value";
      return result;
    }
    if (rule->takes_value && !inline_value) {
      if (i + 1 >= args.size()) {
        result.error = std::string(rule->name) + " needs a value";
        return result;
      }
      // The next argument is taken as the value whatever it looks like, so --url --json sets url
      // to "--json". The ++i keeps the loop from reading it again as an option.
      value = args[++i];
    }
    // A setter's empty return clears error; a message ends parsing here.
    result.error = rule->set(value, &result.options);
    if (!result.error.empty()) return result;
  }
  // Flags such as --help also pass through these checks.
  result.error = CheckTogether(result.options);
  return result;
}

// The defaults and limits in this text are literals, so they must be kept in step by hand with
// HostOptions and the constants above.
std::string HostUsage() {
  return "usage: vemo-host [--url URL] [--size WxH] [--scale S] [--tile N]\n"
         "                 [--bind NAME[:sync]]... [--reply NAME=TYPE:VALUE]...\n"
         "                 [--achievement ID=FILE.png]... [--out FILE.png] [--seconds T]\n"
         "                 [--click X,Y]... [--type TEXT]... [--json] [--subprocess PATH]\n"
         "Shows a page through vemo-subprocess, prints every event it reports (one line\n"
         "each), answers its requests, and writes what it painted to a PNG once the page\n"
         "has loaded and stopped changing (or after T seconds).\n"
         "  --url URL                  the page (default: the demo page beside vemo-host)\n"
         "  --size WxH                 view size in pixels (default 1024x768)\n"
         "  --scale S                  zoom scale above 0 (default 1)\n"
         "  --tile N                   tile edge in pixels, at most 16384 tiles (default 64)\n"
         "  --bind NAME[:sync]         bind the JavaScript function NAME in every frame;\n"
         "                             :sync calls wait for the host's answer\n"
         "  --reply NAME=TYPE:VALUE    answer sync calls of NAME with VALUE; TYPE is string,\n"
         "                             bool, int or double (default: the call's argument)\n"
         "  --achievement ID=FILE.png  the image of achievement ID\n"
         "  --out FILE.png             where the PNG goes (default vemo-host.png)\n"
         "  --click X,Y                once the page is still, click at X,Y (in order with\n"
         "                             --type); the picture is taken when it is still again\n"
         "  --type TEXT                once the page is still, type TEXT where the focus is\n"
         "  --seconds T                the longest wait for a still page, before the input\n"
         "                             and again after it (default 10)\n"
         "  --json                     one JSON object per line instead of text\n"
         "  --subprocess PATH          vemo-subprocess to run (default: beside vemo-host)\n"
         "  --help                     this text\n";
}

std::string FileUrl(const std::filesystem::path& absolute) {
  // generic_u8string gives '/' separators and UTF-8 bytes, so non-ASCII characters are
  // percent-encoded byte by byte, e.g. the three bytes of U+6F22 become %E6%BC%A2.
  const std::u8string path = absolute.generic_u8string();
  std::string url = "file://";
  if (path.empty() || path.front() != u8'/') url += '/';
  for (char8_t unit : path) {
    const unsigned char c = static_cast<unsigned char>(unit);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // These are kept as they are: ASCII letters and digits, the unreserved "-._~", and '/' and ':'
    // so that separators and drive letters survive.
    if (alnum || c == '/' || c == ':' || c == '-' || c == '.' || c == '_' || c == '~') {
      url += static_cast<char>(c);
    } else if (c == '\\') {
      // A backslash left in the generic form becomes '/' instead of being escaped.
      url += '/';
    } else {
      // Room for '%', two upper-case hex digits and the terminator: a space becomes %20, '#'
      // becomes %23 and '%' itself becomes %25.
      char escape[4];
      std::snprintf(escape, sizeof(escape), "%%%02X", c);
      url += escape;
    }
  }
  return url;
}

}  // namespace host
