#pragma once
#include <functional>
#include <vector>

namespace client {

// Turns SIGTERM, SIGINT and SIGHUP to the process into calls on the main loop, so that a
// session's end or a kill runs the same clean exit as the window's close button. The default
// handlers are back once this goes.
class ExitSignals {
 public:
  explicit ExitSignals(std::function<void(int signal)> onSignal);
  ~ExitSignals();
  ExitSignals(const ExitSignals&) = delete;
  ExitSignals& operator=(const ExitSignals&) = delete;

 private:
  struct Source;
  std::function<void(int)> _onSignal;
  // GLib source ids; each source owns its small Source record.
  std::vector<unsigned> _sources;
};

}  // namespace client
