// The game client `tamarack`.

#include <string>
#include <vector>

#include "tamarack/client/client_main.hpp"

int main(int argc, char** argv) {
  // Arguments keep the bytes the system gave them: paths need not be UTF-8.
  const std::vector<std::string> arguments(argv, argv + argc);
  return tamarack::client::client_main(arguments);
}
