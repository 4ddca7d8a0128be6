// Starts a program on the current X display and watches it from outside: when its first window
// is mapped, when that window is first drawn (the X server's damage report), and, once a line
// of its standard output contains a given text, the first drawing after it and its memory.
// Prints one JSON object; times in milliseconds from just before the program was started.
//
//   bench_first_frame [--mark TEXT] [--settle-ms N] [--timeout-ms N] [--log FILE] [--smaps FILE]
//                     -- program [args...]
//
// --mark: a line the program prints when the screen of interest is about to appear (also the
// moment to read memory); --settle-ms: how long to wait after the mark (or the first frame
// without one) before reading the resident and peak memory from /proc; --log: where the
// program's standard output goes; --smaps: where a copy of the program's /proc smaps goes, taken
// when its memory is read.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// VmRSS and VmHWM of the process and its children (the proxy core among them), in kB.
struct Memory {
  long rss = 0;
  long peak = 0;
  long childrenRss = 0;
};

long statusField(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::size_t n = std::strlen(field);
  while (std::getline(in, line)) {
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return 0;
}

std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> result;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  while (in >> child) result.push_back(child);
  return result;
}

Memory readMemory(pid_t pid) {
  Memory m;
  m.rss = statusField(pid, "VmRSS");
  m.peak = statusField(pid, "VmHWM");
  for (pid_t child : childrenOf(pid)) m.childrenRss += statusField(child, "VmRSS");
  return m;
}

void stopGroup(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 60; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) {
      // The program is gone; whatever it left behind in its group goes too.
      kill(-pid, SIGKILL);
      return;
    }
    usleep(50 * 1000);
  }
  kill(-pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Input-only windows cannot be watched for damage, and short-lived ones may be gone by the time
// the watch is asked for: neither is an error here.
int ignoreError(Display*, XErrorEvent*) { return 0; }

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: bench_first_frame [--mark TEXT] [--settle-ms N] [--timeout-ms N] [--log FILE] "
                       "[--smaps FILE] -- program [args...]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> mark;
  FILE* log = nullptr;
  std::optional<std::string> smapsCopy;
  int settleMs = 0;
  int timeoutMs = 30000;
  int i = 1;
  for (; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--") {
      ++i;
      break;
    }
    if (i + 1 >= argc) usage();
    if (arg == "--mark") {
      mark = argv[++i];
    } else if (arg == "--settle-ms") {
      settleMs = std::atoi(argv[++i]);
    } else if (arg == "--log") {
      log = std::fopen(argv[++i], "w");
      if (!log) usage();
    } else if (arg == "--smaps") {
      smapsCopy = argv[++i];
    } else if (arg == "--timeout-ms") {
      timeoutMs = std::atoi(argv[++i]);
    } else {
      usage();
    }
  }
  if (i >= argc) usage();

  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_first_frame: cannot open the display\n");
    return 1;
  }
  int damageEvent = 0, damageError = 0;
  if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
    std::fprintf(stderr, "bench_first_frame: the X server has no DAMAGE extension\n");
    return 1;
  }
  XSetErrorHandler(ignoreError);
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);

  int out[2];
  if (pipe(out) != 0) return 1;
  const double start = nowMs();
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execvp(argv[i], argv + i);
    _exit(127);
  }
  setpgid(pid, pid);
  close(out[1]);
  fcntl(out[0], F_SETFL, O_NONBLOCK);

  std::optional<double> mapped, firstFrame, marked, markFrame;
  std::set<Window> watched;
  std::string pending;
  bool exited = false;
  int status = 0;
  const double deadline = start + timeoutMs;
  auto settled = [&] {
    double since = mark ? (marked ? *marked : -1) : (firstFrame ? *firstFrame : -1);
    if (since < 0) return false;
    if (mark && !markFrame) return false;
    return nowMs() >= since + settleMs;
  };

  while (!settled() && nowMs() < deadline && !exited) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      const double t = nowMs() - start;
      if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
        Window w = event.xcreatewindow.window;
        if (watched.insert(w).second) XDamageCreate(display, w, XDamageReportNonEmpty);
      } else if (event.type == MapNotify && watched.count(event.xmap.window)) {
        if (!mapped) mapped = t;
      } else if (event.type == damageEvent + XDamageNotify) {
        auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
        XDamageSubtract(display, damage->damage, None, None);
        if (mapped && !firstFrame) firstFrame = t;
        if (marked && !markFrame) markFrame = t;
      }
    }
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<std::size_t>(n));
      if (log) std::fwrite(buffer, 1, static_cast<std::size_t>(n), log);
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        if (mark && !marked && pending.substr(0, nl).find(*mark) != std::string::npos) marked = nowMs() - start;
        pending.erase(0, nl + 1);
      }
    }
    if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {out[0], POLLIN, 0}};
    poll(fds, 2, 5);
  }

  Memory memory;
  if (!exited) {
    memory = readMemory(pid);
    if (smapsCopy) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
      std::ofstream(*smapsCopy) << in.rdbuf();
    }
  }
  const bool complete = firstFrame && (!mark || markFrame) && !exited;
  if (!exited) stopGroup(pid);

  auto field = [](const char* name, const std::optional<double>& value) {
    std::string text = "\"" + std::string(name) + "\": ";
    if (!value) return text + "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", *value);
    return text + buf;
  };
  std::printf("{%s, %s, %s, %s, \"rss_kb\": %ld, \"peak_kb\": %ld, \"children_rss_kb\": %ld, \"ok\": %s}\n",
              field("mapped_ms", mapped).c_str(), field("first_frame_ms", firstFrame).c_str(),
              field("mark_ms", marked).c_str(), field("mark_frame_ms", markFrame).c_str(), memory.rss,
              memory.peak, memory.childrenRss, complete ? "true" : "false");
  XCloseDisplay(display);
  if (log) std::fclose(log);
  return complete ? 0 : 1;
}
