#pragma once
// `run -c FILE`: validate as the check does, hold the cache-file lock, serve the control API
// and the mixed inbound until SIGINT or SIGTERM; SIGHUP reads the configuration again.
#include <ostream>
#include <string>

namespace standin {

class CoreProcess {
 public:
  // Runs the main loop until the core stops; gives the exit code.
  static int run(const std::string& configPath, std::ostream& err, bool colour);
};

}  // namespace standin
