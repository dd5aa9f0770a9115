// vemo-host: the reference host as a program. See HostUsage() (--help) and
// host/vemo_host.h.
#include <iostream>
#include <string>
#include <vector>

#include "host/host_options.h"
#include "host/vemo_host.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const host::HostOptionsResult parsed = host::ParseHostOptions(args);
  if (!parsed.error.empty()) {
    std::cerr << "vemo-host: " << parsed.error << "\n" << host::HostUsage();
    return host::kUsageExitCode;
  }
  if (parsed.options.help) {
    std::cout << host::HostUsage();
    return 0;
  }
  return host::RunVemoHost(parsed.options, std::cout, std::cerr);
}
