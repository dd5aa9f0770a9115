// vemo-subprocess: started by the host as its off-screen renderer, or by the
// engine as one of its child processes.
#include <chrono>
#include <thread>

#include "app/sub_process.h"
#include "ipc/base/platform/program_entry.h"

namespace {

void PumpOnce(vemo::SubProcess* process) {
  process->Update();
  std::this_thread::sleep_for(std::chrono::milliseconds(vemo::SubProcess::kPumpIntervalMs));
}

}  // namespace

int ProgramMain(const ipcbase::platform::ProgramArguments& arguments) {
  if (!arguments.has_arguments || arguments.words.size() < 2) return -1;
  vemo::SubProcess* process = vemo::SubProcess::GetInstance();
  int result = process->Initialize(arguments.words, CefMainArgs(arguments.argc, arguments.argv));
  if (result >= 0) return result;
  while (!process->ShouldQuit()) PumpOnce(process);
  // The engine finishes closing the window before it is shut down.
  for (int pass = 0; pass < vemo::SubProcess::kDrainPasses; ++pass) PumpOnce(process);
  process->Shutdown();
  return 0;
}
