// One run of vemo-host: starts the sub-process through a HostSession,
// creates the window over a fresh surface, binds, navigates, prints every
// event, answers every request, writes the PNG once the page has settled
// (or at the time limit), then destroys the window, ends the lifeline and
// waits for the sub-process to exit.
//
// Main thread; event lines go to `out` only from the calling thread.
#ifndef HOST_VEMO_HOST_H_
#define HOST_VEMO_HOST_H_

#include <filesystem>
#include <ostream>

#include "host/host_options.h"

namespace host {

// Exit code: 0 when the PNG was written and the sub-process exited with 0;
// kUsageExitCode when something the options name is missing (the
// sub-process, the demo page, an achievement file); 1 for any other failure.
int RunVemoHost(const HostOptions& options, std::ostream& out, std::ostream& err);

}  // namespace host

#endif  // HOST_VEMO_HOST_H_
