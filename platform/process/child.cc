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

// Longer lines are cut in the tails (a line can be megabytes long).
constexpr std::size_t kTailLineLimit = 4096;

async::Task<std::optional<std::string>> readLine(GDataInputStream* stream) {
  auto start = [stream](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    g_data_input_stream_read_line_async(stream, G_PRIORITY_DEFAULT, c, cb, data);
  };
  auto finish = [](GObject* src, GAsyncResult* res, GError** error) -> std::optional<std::string> {
    gsize length = 0;
    char* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(src), res, &length, error);
    if (!line) return std::nullopt;
    std::string out(line, length);
    g_free(line);
    return out;
  };
  std::optional<std::string> line =
      co_await async::gio<std::optional<std::string>>(std::move(start), std::move(finish));
  co_return line;
}

void deliver(const std::function<void(const std::string&)>& onLine, const std::string& line) {
  if (!onLine) return;
  try {
    onLine(line);
  } catch (...) {
    // A failing listener must not stop the reading: the child would block on a full pipe.
    async::reportFailure("child output listener", std::current_exception());
  }
}

async::Task<void> readLines(async::GRef<GInputStream> pipe, std::function<void(const std::string&)> onLine,
                            std::shared_ptr<Child::Tail> tail) {
  auto stream = async::adopt(g_data_input_stream_new(pipe.get()));
  g_data_input_stream_set_newline_type(stream.get(), G_DATA_STREAM_NEWLINE_TYPE_ANY);
  for (;;) {
    std::optional<std::string> line;
    try {
      line = co_await readLine(stream.get());
    } catch (const async::GioError&) {
      line.reset();
    }
    if (!line) break;
    tail->add(*line);
    deliver(onLine, *line);
  }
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
  if (line.size() > kTailLineLimit) line.resize(kTailLineLimit);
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
  async::Task<void> out = readLines(async::adopt(g_unix_input_stream_new(s.stdoutFd, TRUE)),
                                    std::move(opts.onStdoutLine), child->_outTail);
  async::Task<void> err = readLines(async::adopt(g_unix_input_stream_new(s.stderrFd, TRUE)),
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
