#include <string>
#include <vector>

#include "platform/Console.hpp"
#include "platform/os/Process.hpp"
#include "plugin/Program.hpp"

int main(int argc, char** argv) {
  // Before anything is opened: a standard stream the caller closed keeps its number taken.
  platform::Console::HoldClosedStandardStreams();
  // A reader that goes away, or a file-size limit, must not kill the process in the middle of a
  // write: the write fails instead (a gone reader's text is dropped, a full log is given up).
  platform::os::IgnoreWriteSignals();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return Trevasko::CryptoProviders::Notation::Program::Main(args);
}
