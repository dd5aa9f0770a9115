// The entry point of a program, as the platform gives it (wWinMain with
// GetCommandLineW and CommandLineToArgvW on Windows, main on POSIX), handed
// to one portable function that the program defines:
//
//   int ProgramMain(const ipcbase::platform::ProgramArguments& arguments) {
//     if (!arguments.has_arguments || arguments.words.size() < 2) return -1;
//     ...
//   }
//
// A program compiles `entry/program_main_<platform>.cc` into its executable
// (never into a library, where it would clash with a test binary's main).
// The value ProgramMain returns is the process's exit code (-1 reaches a
// POSIX parent as 255).
#ifndef IPC_BASE_PLATFORM_PROGRAM_ENTRY_H_
#define IPC_BASE_PLATFORM_PROGRAM_ENTRY_H_

#include <string>
#include <vector>

namespace ipcbase::platform {

struct ProgramArguments {
  // The entry point was given some argument beside the program's name
  // (wWinMain's command-line argument is not null or empty).
  bool has_arguments = false;
  // The whole command line split into words, the program's path first;
  // empty when it could not be split.
  std::vector<std::u16string> words;
  // The same words as UTF-8, for libraries that take argc/argv. Valid for
  // the life of the process.
  int argc = 0;
  char** argv = nullptr;
};

}  // namespace ipcbase::platform

int ProgramMain(const ipcbase::platform::ProgramArguments& arguments);

#endif  // IPC_BASE_PLATFORM_PROGRAM_ENTRY_H_
