#include "platform/process/process.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>

#include <gio/gunixinputstream.h>
#include <gio/gunixoutputstream.h>

#include "platform/async/gio.h"
#include "platform/async/scope.h"
#include "platform/async/shared.h"
#include "platform/async/time.h"
#include "platform/async/when_all.h"

namespace proc {

namespace detail {

Spawned start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
              const std::string& cwd, bool withStdin) {
  if (argv.empty() || argv.front().empty()) throw SpawnError("no program to start");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  char** envp = g_get_environ();
  for (const auto& [name, value] : env) envp = g_environ_setenv(envp, name.c_str(), value.c_str(), TRUE);

  // PATH is searched now, at spawn time (the child's own PATH when the options set one).
  auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_SEARCH_PATH_FROM_ENVP |
                                        G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CLOEXEC_PIPES |
                                        (withStdin ? 0 : G_SPAWN_STDIN_FROM_DEV_NULL));
  Spawned s;
  GPid pid = 0;
  GError* raw = nullptr;
  gboolean ok = g_spawn_async_with_pipes_and_fds(cwd.empty() ? nullptr : cwd.c_str(), args.data(), envp,
                                                 flags, nullptr, nullptr, -1, -1, -1, nullptr, nullptr, 0,
                                                 &pid, withStdin ? &s.stdinFd : nullptr, &s.stdoutFd,
                                                 &s.stderrFd, &raw);
  g_strfreev(envp);
  if (!ok) {
    glib::Error error(raw);
    throw SpawnError("cannot start " + argv.front() + ": " + (error ? error->message : "unknown error"));
  }
  s.pid = pid;
  return s;
}

namespace {

// GLib's child watch (pidfd based) fires as soon as the child has exited, even while the child
// cannot be reaped yet: when another process has it ptrace-attached (a debugger, or the leak
// checker of a sanitizer build stopping the world at exit), the zombie is the tracer's to see
// first. GLib then hands over a made-up status of 0 and drops the watch, and the zombie stays
// for good. So the exit only counts once our own waitpid agrees; until then it is asked again.
struct Reaping {
  pid_t pid;
  async::Completion<int> done;
  guint interval;  // milliseconds until the next look
};

constexpr guint kFirstReapRetryMs = 5;
constexpr guint kLastReapRetryMs = 500;

// True when the child is gone: reaped here (its real status is set) or by GLib already.
bool reapNow(pid_t pid, const async::Completion<int>& done, gint glibStatus) {
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid, &status, WNOHANG);
  } while (got < 0 && errno == EINTR);
  if (got == pid) {
    done.set(status);
    return true;
  }
  if (got < 0) {
    // ECHILD: GLib reaped it and its status is the true one.
    done.set(glibStatus);
    return true;
  }
  return false;
}

// Runs a source on this thread's main loop, which then owns it.
void attachHere(glib::Ref<GSource> source) {
  g_source_attach(source.get(), glib::adopt(g_main_context_ref_thread_default()).get());
}

gboolean reapLater(gpointer data);

void scheduleReap(Reaping* reaping) {
  auto retry = glib::adopt(g_timeout_source_new(reaping->interval));
  g_source_set_callback(retry.get(), reapLater, reaping, nullptr);
  attachHere(std::move(retry));
}

gboolean reapLater(gpointer data) {
  auto* reaping = static_cast<Reaping*>(data);
  if (reapNow(reaping->pid, reaping->done, 0)) {
    delete reaping;
  } else {
    reaping->interval = std::min(reaping->interval * 2, kLastReapRetryMs);
    scheduleReap(reaping);
  }
  return G_SOURCE_REMOVE;
}

void exited(GPid pid, gint status, gpointer data) {
  const auto& done = *static_cast<async::Completion<int>*>(data);
  if (reapNow(pid, done, status)) return;
  scheduleReap(new Reaping{pid, done, kFirstReapRetryMs});
}

void dropCompletion(gpointer data) { delete static_cast<async::Completion<int>*>(data); }

}  // namespace

async::Completion<int> watchExit(pid_t pid) {
  async::Completion<int> done;
  auto source = glib::adopt(g_child_watch_source_new(pid));
  g_source_set_callback(source.get(), G_SOURCE_FUNC(exited), new async::Completion<int>(done), dropCompletion);
  attachHere(std::move(source));
  return done;
}

async::Task<glib::Ref<GBytes>> readChunk(GInputStream* stream) {
  auto start = [stream](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    g_input_stream_read_bytes_async(stream, 65536, G_PRIORITY_DEFAULT, c, cb, data);
  };
  auto finish = [](GObject* src, GAsyncResult* res, GError** error) {
    return glib::Ref<GBytes>(g_input_stream_read_bytes_finish(G_INPUT_STREAM(src), res, error));
  };
  glib::Ref<GBytes> chunk = co_await async::gio<glib::Ref<GBytes>>(std::move(start), std::move(finish));
  co_return chunk;
}

async::Task<bool> readAll(glib::Ref<GInputStream> stream, std::string* into, std::size_t cap) {
  bool cut = false;
  for (;;) {
    glib::Ref<GBytes> chunk = co_await readChunk(stream.get());
    gsize size = 0;
    const void* data = chunk ? g_bytes_get_data(chunk.get(), &size) : nullptr;
    if (size == 0) break;
    // Read on to the end all the same: a child blocked on a full pipe would never end.
    const std::size_t room = into->size() < cap ? cap - into->size() : 0;
    if (size > room) cut = true;
    into->append(static_cast<const char*>(data), std::min<std::size_t>(size, room));
  }
  co_return cut;
}

void warn(const std::function<void(const std::string&)>& sink, const std::string& text) {
  try {
    if (sink) {
      sink(text);
      return;
    }
    g_printerr("[Process] %s\n", text.c_str());
  } catch (...) {
    // A warning that cannot be told must not fail what it is about.
  }
}

}  // namespace detail

namespace {

async::Task<void> writeAndClose(glib::Ref<GOutputStream> stream, std::string text) {
  GOutputStream* s = stream.get();
  // The bytes must outlive the write even when this frame is stopped: `finish` keeps them.
  auto bytes = std::make_shared<std::string>(std::move(text));
  auto start = [s, bytes](GCancellable* c, GAsyncReadyCallback cb, gpointer data) {
    g_output_stream_write_all_async(s, bytes->data(), bytes->size(), G_PRIORITY_DEFAULT, c, cb, data);
  };
  auto finish = [bytes](GObject* src, GAsyncResult* res, GError** error) {
    return g_output_stream_write_all_finish(G_OUTPUT_STREAM(src), res, nullptr, error) != FALSE;
  };
  try {
    bool unused = co_await async::gio<bool>(std::move(start), std::move(finish));
    (void)unused;
  } catch (const async::GioError&) {
    // The child closed its input early: what it did not read is its own business.
  }
  g_output_stream_close(s, nullptr, nullptr);
}

struct Collected {
  std::string out, err;
  bool cut = false;
  int status = 0;
};

async::Task<void> readInto(glib::Ref<GInputStream> stream, std::shared_ptr<Collected> c, bool err, std::size_t cap) {
  std::string* into = err ? &c->err : &c->out;
  const bool cut = co_await detail::readAll(std::move(stream), into, cap);
  if (cut) c->cut = true;
}

// Where the pipes of a run are read: a process the child left behind may keep them open after
// the run has ended, and what it still writes is read (and dropped) until it closes them.
async::Scope& pipeReaders() {
  static auto* scope = new async::Scope();  // lives as long as the process
  return *scope;
}

async::Task<void> joinBoth(async::Shared<void> out, async::Shared<void> err) {
  co_await out.join();
  co_await err.join();
}

async::Task<void> drainBriefly(async::Shared<void> out, async::Shared<void> err) {
  try {
    co_await async::withTimeout(joinBoth(out, err), detail::kDrainAfterExit);
  } catch (const async::TimeoutError&) {
  }
}

// Input, output and error all at once: a child may fill one pipe while we are busy with another.
// The child's own exit ends the run, with what its pipes gave until a moment after it.
async::Task<Collected> collect(detail::Spawned s, async::Completion<int> exit, std::string input, std::size_t cap) {
  auto c = std::make_shared<Collected>();
  async::Shared<void> out =
      pipeReaders().start(readInto(glib::adopt(g_unix_input_stream_new(s.stdoutFd, TRUE)), c, false, cap));
  async::Shared<void> err =
      pipeReaders().start(readInto(glib::adopt(g_unix_input_stream_new(s.stderrFd, TRUE)), c, true, cap));
  if (s.stdinFd >= 0) {
    pipeReaders().spawn(writeAndClose(glib::adopt(g_unix_output_stream_new(s.stdinFd, TRUE)), std::move(input)),
                        "child input");
  }
  const int status = co_await exit.wait();
  co_await drainBriefly(out, err);
  Collected result = *c;
  result.status = status;
  co_return result;
}

// Kills the child if the coroutine that runs it ends early (failure, stop, time limit).
struct KillUnlessEnded {
  pid_t pid;
  async::Completion<int> exit;
  ~KillUnlessEnded() {
    if (!exit.done()) ::kill(pid, SIGKILL);
  }
};

}  // namespace

async::Task<RunResult> run(std::vector<std::string> argv, RunOptions opts) {
  detail::Spawned s = detail::start(argv, opts.env, opts.cwd, !opts.stdinText.empty());
  async::Completion<int> exit = detail::watchExit(s.pid);
  KillUnlessEnded guard{s.pid, exit};
  RunResult result;
  result.pid = s.pid;

  Collected c;
  bool timedOut = false;
  if (opts.timeout.count() > 0) {
    try {
      c = co_await async::withTimeout(collect(s, exit, opts.stdinText, opts.maxOutputBytes), opts.timeout);
    } catch (const async::TimeoutError&) {
      timedOut = true;
    }
  } else {
    c = co_await collect(s, exit, opts.stdinText, opts.maxOutputBytes);
  }
  if (timedOut) {
    ::kill(s.pid, SIGKILL);
    // Reaped before the caller hears of it.
    c.status = co_await exit.wait();
    result.timedOut = true;
  } else {
    result.out = std::move(c.out);
    result.err = std::move(c.err);
    result.outputCut = c.cut;
    if (c.cut) {
      detail::warn(opts.warn, argv.front() + " wrote more than " + std::to_string(opts.maxOutputBytes) +
                   " bytes on a stream; the rest was dropped");
    }
  }
  if (WIFEXITED(c.status)) result.exitCode = WEXITSTATUS(c.status);
  if (WIFSIGNALED(c.status)) result.termSignal = WTERMSIG(c.status);
  co_return result;
}

void ignoreBrokenPipes() { ::signal(SIGPIPE, SIG_IGN); }

bool sendSignal(pid_t pid, int sig) {
  if (pid <= 1) return false;
  return ::kill(pid, sig) == 0;
}

}  // namespace proc
