/*
 * Turns the sub-process's arguments, one per ApplyArgument call, into CommandLineOptions, and
 * decodes the escaped spaces of a home directory. A value after a matched prefix is first cut to
 * its limit in UTF-16 units, so an over-long value is shortened, not refused. The channel name and
 * pid are then converted to UTF-8 for their checks, while the home directory stays UTF-16 with its
 * escapes.
 */
#include "app/command_line_options.h"

#include <cstdlib>

#include "ipc/base/logging.h"
#include "ipc/base/utf_string_conversions.h"

namespace vemo {
namespace {

char16_t LowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

// Whether `argument` begins with `prefix` (lower case), ignoring ASCII case.
bool HasPrefix(const string16& argument, std::u16string_view prefix) {
  if (argument.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (LowerAscii(argument[i]) != prefix[i]) return false;
  }
  return true;
}

// Called only after HasPrefix succeeded, so prefix_size never exceeds the argument's size; substr
// stops at the end when fewer than max_units remain.
string16 ValueAfter(const string16& argument, size_t prefix_size, size_t max_units) {
  return argument.substr(prefix_size, max_units);
}

// "%u": optional white space and sign, then decimal digits; a value beyond
// 32 bits wraps as the C library's conversion does.
bool ParseUnsigned(const std::string& text, uint32_t* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // Parsing stops at the first non-digit, so "17abc" gives 17; only text with no digits at all,
  // such as "" or "x", fails and leaves *value untouched.
  unsigned long long parsed = std::strtoull(begin, &end, 10);
  if (end == begin) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

constexpr std::u16string_view kTypePrefix = u"--type";
constexpr std::u16string_view kChannelPrefix = u"--vemo_ipc_channel_name=";
constexpr std::u16string_view kHomeDirPrefix = u"--vemo_home_dir=";
constexpr std::u16string_view kPidPrefix = u"--vemo_pid=";

}  // namespace

// is_browser is only ever cleared, never set back. A refused channel name still overwrites the
// earlier name with an empty one, while a pid that does not parse keeps the earlier pid.
void ApplyArgument(const string16& argument, CommandLineOptions* options) {
  if (HasPrefix(argument, kTypePrefix)) {
    options->is_browser = false;
  } else if (HasPrefix(argument, kChannelPrefix)) {
    std::string name =
        ipcbase::UTF16ToUTF8(ValueAfter(argument, kChannelPrefix.size(), kMaxChannelNameUnits));
    if (name.size() > kMaxChannelNameBytes) {
      // Cutting the UTF-8 form would name some other pipe; no channel is
      // better than a wrong one.
      LOG(ERROR) << "channel name refused: its UTF-8 form has " << name.size()
                 << " bytes, more than " << kMaxChannelNameBytes;
      name.clear();
    }
    options->channel_name = name;
  } else if (HasPrefix(argument, kHomeDirPrefix)) {
    options->home_dir = ValueAfter(argument, kHomeDirPrefix.size(), kMaxHomeDirUnits);
  } else if (HasPrefix(argument, kPidPrefix)) {
    uint32_t pid = 0;
    if (ParseUnsigned(ipcbase::UTF16ToUTF8(ValueAfter(argument, kPidPrefix.size(), kMaxPidUnits)), &pid)) {
      options->parent_pid = pid;
    }
  }
}

string16 DecodeSpaces(const string16& path) {
  static constexpr std::u16string_view kEncodedSpace = u"*%20*";
  string16 decoded;
  size_t from = 0;
  for (;;) {
    size_t found = path.find(kEncodedSpace, from);
    if (found == string16::npos) break;
    decoded.append(path, from, found - from);
    decoded.push_back(u' ');
    from = found + kEncodedSpace.size();
  }
  decoded.append(path, from, string16::npos);
  return decoded.substr(0, kMaxHomeDirUnits);
}

}  // namespace vemo
