/*
 * Starts real child processes, mostly short sh scripts, and checks the exit status, signals,
 * output and reaping reported for them. runNow blocks on a whole run and returns its result, while
 * the tests that spawn a proc::Child pump the main context until some state shows, then use wait()
 * for the status and drained() for the remaining output. The helpers that read /proc ask the
 * kernel, so they can confirm or contradict what the child object says.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/async/async.h"
#include "platform/process/process.h"
#include "support/env/test_env.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A zombie keeps its /proc entry until its parent waits for it, so a vanished entry proves more
// than death.
bool reaped(pid_t pid) { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }

proc::RunResult runNow(std::vector<std::string> argv, proc::RunOptions opts = {}) {
  return async::blockOn(proc::run(std::move(argv), std::move(opts)));
}

TEST(Process, AChildIgnoringSigtermIsKilledAtTheLimitAndReaped) {
  auto clock = std::make_shared<async::VirtualClock>();
  async::setClock(clock);
  {
    // The inner block destroys the scope before the virtual clock is taken away.
    async::Scope scope;
    proc::RunOptions opts;
    opts.timeout = seconds(5);
    // The ignored SIGTERM survives the exec: sleep itself ignores it.
    auto result = scope.start(proc::run({"sh", "-c", "trap '' TERM; exec sleep 60"}, opts));
    // Four of the five seconds must leave the run going; one more reaches the limit exactly.
    clock->advance(seconds(4));
    EXPECT_FALSE(result.done());
    clock->advance(seconds(1));
    // The child's death is a real event that needs pumping. The clock is not advanced again, so
    // the SIGKILL may not depend on more virtual time.
    ASSERT_TRUE(async::pumpUntil([&] { return result.done(); }, seconds(30)));
    proc::RunResult r = async::blockOn(result.join());
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.termSignal, SIGKILL);
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_TRUE(reaped(r.pid));
  }
  async::setClock(nullptr);
}

TEST(Process, TenMegabytesOnStderrDoNotBlockTheChildAndOnlyTheCapIsKept) {
  std::vector<std::string> warnings;
  proc::RunOptions opts;
  opts.maxOutputBytes = 1024 * 1024;
  opts.warn = [&](const std::string& text) { warnings.push_back(text); };
  // Ten times the 1 MiB cap, and far more than a pipe holds: if reading stopped at the cap, tr
  // would block and "done" would never be printed.
  proc::RunResult r = runNow({"sh", "-c", "head -c 10485760 /dev/zero | tr '\\0' x >&2; echo done"}, opts);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err.size(), opts.maxOutputBytes);
  EXPECT_TRUE(r.outputCut);
  EXPECT_EQ(r.out, "done\n");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("dropped"), std::string::npos) << warnings[0];

  r = runNow({"sh", "-c", "echo small"}, opts);
  EXPECT_FALSE(r.outputCut);
  EXPECT_EQ(r.out, "small\n");
}

TEST(Process, ARunEndsWithTheChildEvenWhileAProcessItLeftHoldsItsOutput) {
  proc::RunOptions opts;
  opts.timeout = seconds(10);
  // The background sleep inherits stdout and keeps it open for 30 seconds, past the 10-second
  // limit, so waiting for end of file would show up as timedOut. $! prints the sleep's pid.
  proc::RunResult r = runNow({"sh", "-c", "sleep 30 & echo $!; exit 3"}, opts);
  const int orphan = std::atoi(r.out.c_str());
  // atoi gives 0 for empty output, and kill(0, ...) would hit the test's own process group.
  if (orphan > 1) ::kill(orphan, SIGKILL);
  EXPECT_FALSE(r.timedOut) << "the run waited for the pipes, not for the child";
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_GT(orphan, 1) << "what the child wrote before it ended is kept";
}

TEST(Process, AChildsLongLinesAreCutAndTheNextLineStillComes) {
  proc::SpawnOptions opts;
  std::vector<std::string> lines;
  opts.onStdoutLine = [&](const std::string& l) { lines.push_back(l); };
  auto child = proc::Child::spawn(
      {"sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' x; printf '\\nnext\\r\\nlast'"}, opts);
  EXPECT_EQ(async::blockOn(child->wait()), 0);
  // The status can arrive while output is still unread, so the lines are complete only after this.
  async::blockOn(child->drained());
  // The three million x's count as one line: what exceeds 4096 is dropped, not delivered as
  // further lines. "last" arrives although no newline ends it.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::string(4096, 'x'));
  EXPECT_EQ(lines[1], "next");
  EXPECT_EQ(lines[2], "last");
}

TEST(Process, RunPassesArgumentsLiterallyAndReportsHowTheChildEnded) {
  const std::string dir = test_env::freshDir("cwd");
  struct Case {
    std::vector<std::string> argv;
    proc::RunOptions opts;
    int exitCode;
    int termSignal;
    std::string out;
  } cases[] = {
      {{"sh", "-c", "exit 3"}, {}, 3, 0, ""},
      {{"sh", "-c", "kill -TERM $$"}, {}, -1, SIGTERM, ""},
      // No shell between us and the program: metacharacters stay text.
      {{"printf", "%s", "$(touch /tmp/x); `id` | a > b"}, {}, 0, 0, "$(touch /tmp/x); `id` | a > b"},
      {{"cat"}, {milliseconds(0), {}, "", "fed on stdin"}, 0, 0, "fed on stdin"},
      {{"cat"}, {}, 0, 0, ""},
      // Ends without reading more input than a pipe holds: the write fails, the test goes on.
      {{"true"}, {milliseconds(0), {}, "", std::string(1 << 20, 'x')}, 0, 0, ""},
      {{"sh", "-c", "printf %s \"$CLIENT_PROBE\""}, {milliseconds(0), {{"CLIENT_PROBE", "v 1"}}, "", ""}, 0, 0, "v 1"},
      {{"pwd"}, {milliseconds(0), {}, dir, ""}, 0, 0, dir + "\n"},
  };
  for (auto& c : cases) {
    proc::RunResult r = runNow(c.argv, c.opts);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.argv.back();
    EXPECT_EQ(r.termSignal, c.termSignal) << c.argv.back();
    EXPECT_EQ(r.out, c.out) << c.argv.back();
    // Holds for the milliseconds(0) cases too: zero means no limit, not an immediate one.
    EXPECT_FALSE(r.timedOut);
  }
}

TEST(Process, TheProgramIsLookedUpOnPathWhenItStarts) {
  const std::string bin = test_env::freshDir("bin");
  const std::string oldPath = g_getenv("PATH");
  g_setenv("PATH", (bin + ":" + oldPath).c_str(), TRUE);
  EXPECT_THROW(runNow({"client-test-stub"}), proc::SpawnError);
  {
    // The block closes the stream before the run; executing a file still open for writing fails on
    // Linux.
    std::ofstream stub(bin + "/client-test-stub");
    stub << "#!/bin/sh\necho stub \"$@\"\n";
  }
  chmod((bin + "/client-test-stub").c_str(), 0755);
  EXPECT_EQ(runNow({"client-test-stub", "a"}).out, "stub a\n");
  g_setenv("PATH", oldPath.c_str(), TRUE);
  EXPECT_THROW(runNow({}), proc::SpawnError);
}

TEST(Process, SignalsAreRefusedForPidsThatReachMoreThanOneProcess) {
  // kill() takes 0 as the caller's group and -1 as every process it may signal. Signal 0 only
  // probes, so a missing refusal would do no harm here.
  for (pid_t pid : {-1, 0, 1}) EXPECT_FALSE(proc::sendSignal(pid, 0)) << pid;
  EXPECT_TRUE(proc::sendSignal(getpid(), 0));
}

TEST(Process, AChildStreamsItsLinesAndTellsHowItEnded) {
  proc::SpawnOptions opts;
  std::vector<std::string> lines;
  opts.onStdoutLine = [&](const std::string& l) { lines.push_back(l); };
  // Limits only the kept tail; the callback still gets all three lines.
  opts.tailLines = 2;
  auto child = proc::Child::spawn({"sh", "-c", "echo one; echo two; echo three; echo oops >&2; exit 4"}, opts);
  EXPECT_GT(child->pid(), 1);
  EXPECT_EQ(async::blockOn(child->wait()), 4);
  async::blockOn(child->drained());
  EXPECT_FALSE(child->running());
  EXPECT_FALSE(child->signal(SIGTERM));
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(child->stdoutTail(), "two\nthree\n");
  EXPECT_EQ(child->stderrTail(), "oops\n");
}

TEST(Process, AChildIsDrainedWhileItRunsAndCanBeSignalled) {
  // Ten megabytes on stderr, then it waits to be told to stop.
  auto child = proc::Child::spawn(
      {"sh", "-c", "head -c 10485760 /dev/zero | tr '\\0' x | fold -w 1000 >&2; echo written; exec sleep 60"});
  std::string firstLine;
  // It can only get this far if its stderr was read.
  ASSERT_TRUE(async::pumpUntil([&] { return child->stdoutTail() == "written\n"; }, seconds(60)));
  EXPECT_TRUE(child->running());
  // Fifty kept lines of 1000 characters plus a newline. The input's last 760 bytes form an
  // unterminated line, which is not counted.
  EXPECT_EQ(child->stderrTail().size(), 50u * 1001u);
  // Because of the exec, sleep has the child's own pid and gets the signal directly; wait() then
  // gives 128 + 15 = 143.
  EXPECT_TRUE(child->signal(SIGTERM));
  EXPECT_EQ(async::blockOn(child->wait()), 128 + SIGTERM);
  EXPECT_TRUE(reaped(child->pid()));
}

// The tracer of a child, as a debugger or a sanitizer's leak checker at exit would be: while it
// is attached, the child's end is told to the tracer first and the zombie is not ours to reap.
pid_t attachTracer(pid_t pid) {
  pid_t tracer = ::fork();
  if (tracer == 0) {
    // PTRACE_SEIZE attaches without stopping the child. _exit skips the exit handlers and buffered
    // output copied from the test process.
    if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) != 0) ::_exit(1);
    for (;;) ::pause();
  }
  // The attach may not have happened yet, so callers poll tracedBy. They must also kill and wait
  // for the tracer, which never ends by itself once attached.
  return tracer;
}

bool tracedBy(pid_t pid, pid_t tracer) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("TracerPid:", 0) == 0) return std::stoi(line.substr(10)) == tracer;
  }
  return false;
}

// The state letter the kernel shows for the process ('Z' for a zombie), or 0 when it has gone.
char processState(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // For "State:\tZ (zombie)" the search starts after the colon, skips the tab and yields 'Z'.
    if (line.rfind("State:", 0) == 0 && line.size() > 7) return line[line.find_first_not_of(" \t", 6)];
  }
  return 0;
}

TEST(Process, AChildKilledWhileAnotherProcessTracesItEndsOnlyOnceReaped) {
  auto child = proc::Child::spawn({"sleep", "60"});
  const pid_t tracer = attachTracer(child->pid());
  ASSERT_GT(tracer, 0);
  // A refused attach never shows in TracerPid, so this times out and the test is skipped, once the
  // tracer has been cleaned up.
  if (!async::pumpUntil([&] { return tracedBy(child->pid(), tracer); }, seconds(10))) {
    ::kill(tracer, SIGKILL);
    ::waitpid(tracer, nullptr, 0);
    GTEST_SKIP() << "no ptrace here";
  }
  EXPECT_TRUE(child->signal(SIGKILL));
  // Dead and held by the tracer; whatever the exit watch heard of it has been handled.
  ASSERT_TRUE(async::pumpUntil([&] { return processState(child->pid()) == 'Z'; }, seconds(10)));
  async::drainMainContext();
  EXPECT_TRUE(child->running()) << "not reaped yet, so not ended";
  ::kill(tracer, SIGKILL);
  ::waitpid(tracer, nullptr, 0);
  EXPECT_EQ(async::blockOn(child->wait()), 128 + SIGKILL) << "the real status, not a made-up one";
  EXPECT_TRUE(reaped(child->pid()));
}

TEST(Process, DestroyingARunningChildKillsIt) {
  auto child = proc::Child::spawn({"sleep", "60"});
  // Copied first, since the child object is gone after reset().
  pid_t pid = child->pid();
  child.reset();
  // GLib reaps it on its own worker thread.
  EXPECT_TRUE(async::pumpUntil([&] { return reaped(pid); }, seconds(30)));
}

}  // namespace
