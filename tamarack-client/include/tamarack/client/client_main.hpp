#pragma once
// The client's start, in this order: the log file, the leveled log, the crash hook, the command
// line kept for reports, the options (the command line merged over the settings file), then the
// run-mode dispatch. Exit status: 0 for a finished run, help, version or a cancelled folder
// dialog; 2 for a refused command line; 1 for an error of the run (a fatal-error report, then
// "Error: ..." on standard error); 101 for a panic on the main thread.

#include <span>
#include <string>

namespace tamarack::client {

// The arguments as the system gave them, the program name first; the process's exit status.
int client_main(std::span<const std::string> arguments);

}  // namespace tamarack::client
