// The POSIX entry point: main's own argument vector, its words taken as
// UTF-8.
#include "ipc/base/platform/program_entry.h"
#include "ipc/base/utf_string_conversions.h"

int main(int argc, char** argv) {
  ipcbase::platform::ProgramArguments arguments;
  arguments.has_arguments = argc > 1;
  for (int i = 0; i < argc; ++i) arguments.words.push_back(ipcbase::UTF8ToUTF16(argv[i]));
  arguments.argc = argc;
  arguments.argv = argv;
  return ProgramMain(arguments);
}
