#include "platform/process/child.h"

#include <signal.h>
#include <sys/wait.h>

#include <optional>

#include <gio/gunixinputstream.h>

#include "platform/async/failure.h"
#include "platform/async/gio.h"
#include "platform/async/when_all.h"
#include "platform/process/process.h"

namespace proc {
namespace {

// Longer lines are cut to this: a child may write megabytes without a line break, and nothing
// of ours reads that far into a line.
constexpr std::size_t kLineLimit = 4096;

// Splits a stream into lines at "\n", "\r" or "\r\n", keeping the first kLineLimit bytes of
// each line and dropping the rest of it.
class LineSplitter {
 public:
  template <class Emit>
  void feed(const char* data, std::size_t size, Emit&& emit) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = data[i];
      if (_afterCr) {
        _afterCr = false;
        if (c == '\n') continue;
      }
      if (c == '\n' || c == '\r') {
        _afterCr = c == '\r';
        emit(std::move(_line));
        _line.clear();
        continue;
      }
      if (_line.size() < kLineLimit) _line.push_back(c);
    }
  }
  template <class Emit>
  void finish(Emit&& emit) {
    if (!_line.empty()) emit(std::move(_line));
    _line.clear();
  }

 private:
  std::string _line;
  bool _afterCr = false;
};

void deliver(const std::function<void(const std::string&)>& onLine, const std::string& line) {
  if (!onLine) return;
  try {
    onLine(line);
  } catch (...) {
    // A failing listener must not stop the reading: the child would block on a full pipe.
    async::reportFailure("child output listener", std::current_exception());
  }
}

async::Task<void> readLines(glib::Ref<GInputStream> pipe, std::function<void(const std::string&)> onLine,
                            std::shared_ptr<Child::Tail> tail) {
  LineSplitter lines;
  auto emit = [&](std::string line) {
    deliver(onLine, line);
    tail->add(std::move(line));
  };
  for (;;) {
    glib::Ref<GBytes> chunk;
    try {
      chunk = co_await detail::readChunk(pipe.get());
    } catch (const async::GioError&) {
      break;
    }
    gsize size = 0;
    const void* data = chunk ? g_bytes_get_data(chunk.get(), &size) : nullptr;
    if (size == 0) break;
    lines.feed(static_cast<const char*>(data), size, emit);
  }
  lines.finish(emit);
}

async::Task<void> readBoth(async::Task<void> out, async::Task<void> err) {
  std::vector<async::Task<void>> both;
  both.push_back(std::move(out));
  both.push_back(std::move(err));
  co_await async::whenAll(std::move(both));
}

async::Task<int> exitStatus(async::Completion<int> exit) {
  int status = co_await exit.wait();
  if (WIFSIGNALED(status)) co_return 128 + WTERMSIG(status);
  co_return WEXITSTATUS(status);
}

}  // namespace

void Child::Tail::add(std::string line) {
  if (line.size() > kLineLimit) line.resize(kLineLimit);
  lines.push_back(std::move(line));
  while (lines.size() > limit) lines.pop_front();
}

std::string Child::Tail::text() const {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

std::unique_ptr<Child> Child::spawn(std::vector<std::string> argv, SpawnOptions opts) {
  detail::Spawned s = detail::start(argv, opts.env, opts.cwd, false);
  std::unique_ptr<Child> child(new Child());
  child->_pid = s.pid;
  child->_exit = detail::watchExit(s.pid);
  child->_outTail->limit = opts.tailLines;
  child->_errTail->limit = opts.tailLines;
  async::Task<void> out = readLines(glib::adopt(g_unix_input_stream_new(s.stdoutFd, TRUE)),
                                    std::move(opts.onStdoutLine), child->_outTail);
  async::Task<void> err = readLines(glib::adopt(g_unix_input_stream_new(s.stderrFd, TRUE)),
                                    std::move(opts.onStderrLine), child->_errTail);
  child->_drained = child->_scope.start(readBoth(std::move(out), std::move(err)));
  return child;
}

Child::~Child() {
  if (!_exit.done()) ::kill(_pid, SIGKILL);
}

async::Task<int> Child::wait() const { return exitStatus(_exit); }

bool Child::signal(int sig) {
  // Until the exit watch has reaped it the pid is still this child's, never a reused one.
  if (_exit.done()) return false;
  return sendSignal(_pid, sig);
}

std::string Child::stdoutTail() const { return _outTail->text(); }
std::string Child::stderrTail() const { return _errTail->text(); }

}  // namespace proc
