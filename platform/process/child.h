#pragma once
#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/async/completion.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/glib/handles.h"

namespace proc {

struct SpawnOptions {
  std::map<std::string, std::string> env;  // set on top of the inherited environment
  std::string cwd;
  // Called on the main loop for every line (without its line break, cut at 4 KiB).
  std::function<void(const std::string&)> onStdoutLine;
  std::function<void(const std::string&)> onStderrLine;
  // How many of the last lines of each stream are kept for stdoutTail()/stderrTail().
  std::size_t tailLines = 50;
};

// A long-running child whose output is read line by line while it runs. Destroying the Child
// kills a child that still runs (SIGKILL); it is reaped on the main loop all the same.
class Child {
 public:
  // Throws SpawnError.
  static std::unique_ptr<Child> spawn(std::vector<std::string> argv, SpawnOptions opts = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return _pid; }
  bool running() const { return !_exit.done(); }
  // False when the child has ended already or the signal could not be sent.
  bool signal(int sig);
  // The exit status: the exit code, or 128 + the signal number when a signal ended it. Several
  // callers may wait.
  async::Task<int> wait() const;
  // Both streams were read to their end (after the child ended, its last lines are in). A
  // process the child started may keep them open after the child itself has ended.
  async::Task<void> drained() const { return _drained.join(); }
  std::string stdoutTail() const;
  std::string stderrTail() const;

  struct Tail {
    std::size_t limit = 50;
    std::deque<std::string> lines;
    void add(std::string line);
    std::string text() const;
  };

 private:
  Child() = default;

  pid_t _pid = 0;
  async::Completion<int> _exit;  // the wait status, once reaped
  std::shared_ptr<Tail> _outTail = std::make_shared<Tail>();
  std::shared_ptr<Tail> _errTail = std::make_shared<Tail>();
  // Declared last: its coroutines use the members above, so it stops them first.
  async::Scope _scope;
  async::Shared<void> _drained;
};

}  // namespace proc
