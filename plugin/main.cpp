#include <string>
#include <vector>

#include "platform/Console.hpp"
#include "plugin/Program.hpp"

int main(int argc, char** argv) {
  // Before anything is opened: a standard stream the caller closed keeps its number taken.
  platform::Console::HoldClosedStandardStreams();
  // A reader that goes away must not kill the process: its writes are dropped instead.
  platform::Console::IgnoreBrokenPipeSignal();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return Trevasko::CryptoProviders::Notation::Program::Main(args);
}
