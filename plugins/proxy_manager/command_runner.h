#pragma once
// Runs system tools one after another, each from an argument vector (never through a shell) and
// each within a time limit; a tool still running at its limit is killed.
#include <gio/gio.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {

struct CommandOutcome {
  bool ok = false;
  // Why it failed: the tool, and its exit status, its time limit or why it could not start.
  std::string failure;
};

class CommandRunner {
 public:
  explicit CommandRunner(std::chrono::milliseconds limit);
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  // Runs every command of the batch in order, also after a failure, and reports once: ok when all
  // succeeded, else the failures joined. Batches run one at a time in the order they came.
  void runBatch(std::vector<std::vector<std::string>> commands, std::function<void(CommandOutcome)> done);

 private:
  struct Batch;
  struct Running;
  void startNext();
  void startCommand();
  static void communicated(GObject* source, GAsyncResult* result, gpointer data);
  static gboolean timedOut(gpointer data);
  void finishCommand(bool ok, std::string failure);

  std::chrono::milliseconds _limit;
  std::deque<std::shared_ptr<Batch>> _queue;
  std::shared_ptr<Batch> _current;
  Running* _running = nullptr;
};

}  // namespace engine
