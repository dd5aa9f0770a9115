// The Windows entry point: wWinMain, the process's own command line split by
// CommandLineToArgvW, and a UTF-8 copy of the words for argc/argv users.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "ipc/base/platform/program_entry.h"
#include "ipc/base/utf_string_conversions.h"

namespace {

// The UTF-8 words live as long as the process: argv points into them.
std::vector<std::string>& Utf8Words() {
  static std::vector<std::string> words;
  return words;
}

std::vector<char*>& Utf8Pointers() {
  static std::vector<char*> pointers;
  return pointers;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR command_line, int) {
  ipcbase::platform::ProgramArguments arguments;
  arguments.has_arguments = command_line != nullptr && command_line[0] != L'\0';
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (split) {
    for (int i = 0; i < count; ++i) {
      std::u16string word(reinterpret_cast<const char16_t*>(split[i]));
      arguments.words.push_back(word);
      Utf8Words().push_back(ipcbase::UTF16ToUTF8(word));
    }
    LocalFree(split);
  }
  for (std::string& word : Utf8Words()) Utf8Pointers().push_back(word.data());
  Utf8Pointers().push_back(nullptr);
  arguments.argc = static_cast<int>(Utf8Words().size());
  arguments.argv = Utf8Pointers().data();
  return ProgramMain(arguments);
}
