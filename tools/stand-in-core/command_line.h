#pragma once
// The program's command line, callable from tests: `check -c FILE` (and `-D DIR`, ignored).
#include <ostream>
#include <string>
#include <vector>

namespace standin {

class CommandLine {
 public:
  // Runs the command in `args` (without the program name) and gives the exit code the real
  // core gives: 0 accepted, 1 for every fatal error. Error lines go to `err`.
  static int run(const std::vector<std::string>& args, std::ostream& err, bool colour);

  // "FATAL[0000] " + message, the level in red when `colour` is set.
  static std::string fatalLine(const std::string& message, bool colour);
};

}  // namespace standin
