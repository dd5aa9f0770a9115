// The sub-process's command-line options, read one argument at a time.
//
//   "--type..."                  a child process of the engine (any value)
//   "--vemo_ipc_channel_name=N"  the host channel (first 63 UTF-16 units)
//   "--vemo_home_dir=D"          the home directory (first 259 units)
//   "--vemo_pid=P"               the host's process id ("%u", first 63 units)
//
// Prefixes match in any ASCII letter case; later occurrences overwrite
// earlier ones; every other argument is left to the engine. Pure functions,
// any thread.
#ifndef APP_COMMAND_LINE_OPTIONS_H_
#define APP_COMMAND_LINE_OPTIONS_H_

#include <cstdint>
#include <string>

#include "ipc/base/string16.h"

namespace vemo {

struct CommandLineOptions {
  bool is_browser = true;
  uint32_t parent_pid = 0;
  std::string channel_name;  // UTF-8, at most 63 bytes
  string16 home_dir;         // as given: spaces still written "*%20*"
};

inline constexpr size_t kMaxChannelNameUnits = 63;
inline constexpr size_t kMaxChannelNameBytes = 63;
inline constexpr size_t kMaxHomeDirUnits = 259;
inline constexpr size_t kMaxPidUnits = 63;

// Applies one argument to `options`.
void ApplyArgument(const string16& argument, CommandLineOptions* options);

// Replaces every "*%20*" by one space, left to right; the text behind an
// inserted space is searched again, never the space itself.
string16 DecodeSpaces(const string16& path);

}  // namespace vemo

#endif  // APP_COMMAND_LINE_OPTIONS_H_
