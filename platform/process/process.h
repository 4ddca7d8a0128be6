#pragma once
// Child processes: always an argument vector (never a shell), the program looked up on PATH when
// it is started, both output pipes read for the whole life of the child.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/async/completion.h"
#include "platform/async/task.h"
#include "platform/glib/handles.h"
#include "platform/process/child.h"

namespace proc {

struct RunOptions {
  // Zero: no limit.
  std::chrono::milliseconds timeout{0};
  // Set on top of the inherited environment.
  std::map<std::string, std::string> env;
  // Empty: the current directory.
  std::string cwd;
  // Written to the child's standard input, which is then closed; empty: no input.
  std::string stdinText;
  // What is kept of each output stream; the rest is read and dropped (a warning tells of it).
  std::size_t maxOutputBytes = 4 * 1024 * 1024;
  // Where this run tells of output it dropped; unset: standard error.
  std::function<void(const std::string&)> warn;
};

struct RunResult {
  int exitCode = -1;    // when the child exited normally, else -1
  int termSignal = 0;   // the signal that ended it, else 0
  std::string out, err;
  bool timedOut = false;  // killed with SIGKILL at the limit (out and err are then empty)
  bool outputCut = false;  // a stream went past maxOutputBytes
  pid_t pid = 0;
};

// The child could not be started (no such program, not executable, bad directory).
struct SpawnError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Runs argv to its end and gives what it wrote. At the limit the child is killed with SIGKILL
// and reaped before this returns. If the awaiting coroutine is stopped, the child is killed too.
async::Task<RunResult> run(std::vector<std::string> argv, RunOptions opts = {});

// Has a write to a pipe whose reader has gone (a child that ended without reading its input, a
// closed standard error) fail with EPIPE instead of ending the process. Every program of ours
// that starts children calls it once, first thing in main: this layer leaves the process's
// signals as it found them.
void ignoreBrokenPipes();

// Sends a signal to any process; refuses pid <= 1 (which would reach a process group, init or
// every process). True when the signal was delivered.
bool sendSignal(pid_t pid, int sig);

namespace detail {

struct Spawned {
  pid_t pid = 0;
  int stdinFd = -1;  // -1: the child reads /dev/null
  int stdoutFd = -1;
  int stderrFd = -1;
};

// Starts argv with its output on two pipes; throws SpawnError. The child is not reaped until
// watchExit() has been called for it and the main loop runs.
Spawned start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& cwd, bool withStdin);

// Set with the wait status once the child has ended and been reaped (on this thread's main
// loop). The watch stays until then even if nobody waits any more.
async::Completion<int> watchExit(pid_t pid);

// A pipe read to its end, keeping at most `cap` bytes in `into`; true when more came.
async::Task<bool> readAll(glib::Ref<GInputStream> stream, std::string* into, std::size_t cap);

// One piece of a pipe, or an empty one at its end.
async::Task<glib::Ref<GBytes>> readChunk(GInputStream* stream);

// Output that the child may still hold open through a process of its own is read for this
// long after the child itself has ended.
inline constexpr std::chrono::milliseconds kDrainAfterExit{500};

// Tells `text` to `sink`, or to standard error when it is unset; never fails.
void warn(const std::function<void(const std::string&)>& sink, const std::string& text);

}  // namespace detail

}  // namespace proc
