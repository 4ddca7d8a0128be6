/*
 * Runs batches of child processes one child at a time on the GLib main loop, without blocking it.
 * runBatch queues a batch and startNext takes it up; startCommand spawns a command and returns,
 * and communicated later passes the result through finishCommand back to startCommand. Once a
 * batch has no commands left, its failures are joined and handed to its callback, and only then is
 * the next batch taken.
 */
#include "plugins/proxy_manager/command_runner.h"

#include <glib/gstdio.h>

#include <utility>

#include "platform/glib/handles.h"

namespace engine {

struct CommandRunner::Batch {
  std::vector<std::vector<std::string>> commands;
  // Index of the next command to start, advanced before the spawn, so a command that cannot start
  // is not tried again.
  size_t next = 0;
  std::vector<std::string> failures;
  std::function<void(CommandOutcome)> done;
};

// One child in flight. Owned by the GIO callback, which always comes (with a cancellation error
// when the runner went away); `runner` is cleared then.
struct CommandRunner::Running {
  CommandRunner* runner;
  glib::Ref<GSubprocess> process;
  glib::Ref<GCancellable> cancellable;
  std::string program;
  // Zero once the timeout has fired or been removed, because a source must not be removed twice.
  guint timeoutSource = 0;
  bool timedOut = false;
};

namespace {

std::string firstLine(const char* text) {
  std::string line = text ? text : "";
  line = line.substr(0, line.find('\n'));
  if (line.size() > 200) line.resize(200);
  return line;
}

}  // namespace

CommandRunner::CommandRunner(std::chrono::milliseconds limit) : _limit(limit) {}

// The Running is not deleted here: the pending callback still owns it and, finding runner cleared,
// frees it without touching this object.
CommandRunner::~CommandRunner() {
  if (_running) {
    _running->runner = nullptr;
    if (_running->timeoutSource) g_source_remove(_running->timeoutSource);
    _running->timeoutSource = 0;
    g_subprocess_force_exit(_running->process.get());
    g_cancellable_cancel(_running->cancellable.get());
  }
}

void CommandRunner::runBatch(std::vector<std::vector<std::string>> commands,
                             std::function<void(CommandOutcome)> done) {
  auto batch = std::make_shared<Batch>();
  batch->commands = std::move(commands);
  batch->done = std::move(done);
  _queue.push_back(std::move(batch));
  if (!_current) startNext();
}

void CommandRunner::startNext() {
  while (!_current && !_queue.empty()) {
    _current = std::move(_queue.front());
    _queue.pop_front();
    startCommand();
  }
}

void CommandRunner::startCommand() {
  while (_current && _current->next < _current->commands.size()) {
    const auto& argv = _current->commands[_current->next++];
    std::vector<const char*> raw;
    for (const auto& arg : argv) raw.push_back(arg.c_str());
    // g_subprocess_newv needs a null at the end. The other pointers borrow from argv, which
    // _current keeps alive.
    raw.push_back(nullptr);
    g_autoptr(GError) error = nullptr;
    auto process = glib::adopt(g_subprocess_newv(
        raw.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
        &error));
    if (!process) {
      _current->failures.push_back(argv[0] + " could not be started: " + (error ? error->message : "unknown error"));
      continue;
    }
    // Taken before process is moved into the Running.
    GSubprocess* child = process.get();
    _running = new Running{this, std::move(process), glib::adopt(g_cancellable_new()), argv[0]};
    _running->timeoutSource = g_timeout_add(static_cast<guint>(_limit.count()), timedOut, _running);
    g_subprocess_communicate_utf8_async(child, nullptr, _running->cancellable.get(), communicated, _running);
    return;
  }
  if (!_current) return;
  // Moving the batch out empties _current, so a runBatch call made inside done can start the queue
  // at once; if that leaves a child in flight, the startNext below does nothing.
  auto batch = std::move(_current);
  CommandOutcome outcome;
  outcome.ok = batch->failures.empty();
  for (const auto& failure : batch->failures) {
    if (!outcome.failure.empty()) outcome.failure += "; ";
    outcome.failure += failure;
  }
  // Reported before the next batch starts, so answers come in the order of the calls.
  if (batch->done) batch->done(std::move(outcome));
  startNext();
}

// Only kills and cancels; the report and the freeing are left to communicated, which these two
// calls bring on.
gboolean CommandRunner::timedOut(gpointer data) {
  auto* running = static_cast<Running*>(data);
  running->timeoutSource = 0;
  running->timedOut = true;
  g_subprocess_force_exit(running->process.get());
  // A grandchild may still hold the pipe open; stop reading instead of waiting for it.
  g_cancellable_cancel(running->cancellable.get());
  return G_SOURCE_REMOVE;
}

void CommandRunner::communicated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Running> running(static_cast<Running*>(data));
  g_autofree char* err = nullptr;
  g_autoptr(GError) error = nullptr;
  gboolean finished = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, nullptr, &err, &error);
  if (running->timeoutSource) g_source_remove(running->timeoutSource);
  CommandRunner* runner = running->runner;
  std::string failure;
  bool ok = false;
  // Tested first, since the cancelled read also comes back unfinished and would otherwise be
  // reported as a cancellation.
  if (running->timedOut) {
    failure = running->program + " did not finish in time";
  } else if (!finished) {
    failure = running->program + " failed: " + (error ? error->message : "unknown error");
  } else if (GSubprocess* child = running->process.get();
             g_subprocess_get_if_exited(child) && g_subprocess_get_exit_status(child) == 0) {
    ok = true;
  } else {
    // The exit status may be asked for only after a normal exit; a child ended by a signal is
    // reported as -1.
    failure = running->program + " exited with status " +
              std::to_string(g_subprocess_get_if_exited(child) ? g_subprocess_get_exit_status(child) : -1);
    std::string line = firstLine(err);
    if (!line.empty()) failure += ": " + line;
  }
  if (!runner) return;
  runner->_running = nullptr;
  runner->finishCommand(ok, std::move(failure));
}

void CommandRunner::finishCommand(bool ok, std::string failure) {
  if (!ok && _current) _current->failures.push_back(std::move(failure));
  startCommand();
}

}  // namespace engine
