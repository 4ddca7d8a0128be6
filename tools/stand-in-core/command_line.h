#pragma once
// The program's command line, callable from tests: `check -c FILE` and `run -c FILE` (`-D DIR`
// is taken and ignored).
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/stand-in-core/control_file.h"

namespace standin {

class CommandLine {
 public:
  // Runs the command in `args` (without the program name) and gives the exit code the real
  // core gives: 0 accepted, 1 for every fatal error. Error lines go to `err`.
  static int run(const std::vector<std::string>& args, std::ostream& err, bool colour);

  // "FATAL[0000] " + message, the level in red when `colour` is set.
  static std::string fatalLine(const std::string& message, bool colour);
  // LEVEL[seconds] message, as the core writes its log.
  static std::string logLine(std::string_view level, int seconds, const std::string& message, bool colour);

  // The check's verdict on a file, with a forced refusal from the control file first.
  static std::optional<std::string> validate(const std::string& path, const ControlFile& control);
};

}  // namespace standin
