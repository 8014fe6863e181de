#pragma once
// The client's start: the command line merged over the settings file into the options record.
// Help and version go to standard output with status 0, a refused command line to standard
// error with status 2.

#include <span>
#include <string>

namespace tamarack::client {

// The arguments as the system gave them, the program name first; the process's exit status.
// A good parse ends with 0 until the run-mode dispatch takes the record.
int client_main(std::span<const std::string> arguments);

}  // namespace tamarack::client
