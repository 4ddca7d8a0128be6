// Starts a program on the current X display and watches it from outside: when its first window
// is mapped, when that window is first drawn (the X server's damage report), and, once a line
// of its standard output contains a given text, the first drawing after it and its memory; then,
// if asked, it taps the window with XTest and times each tap's picture.
// Prints one JSON object; times in milliseconds from just before the program was started.
//
//   bench_first_frame [--mark TEXT]... [--settle-ms N] [--timeout-ms N] [--log FILE] [--smaps FILE]
//                     [--taps FILE [--shots DIR]] -- program [args...]
//
// --mark: a line the program prints when the screen of interest is about to appear (also the
// moment to read memory); given more than once, the first of them that comes; --settle-ms: how
// long to wait after the mark (or the first frame without one) before reading the resident and
// peak memory from /proc; --log: where the program's standard output goes, each line
// behind the milliseconds at which it came; --smaps: where a copy
// of the program's /proc smaps goes, taken when its memory is read.
//
// --taps: after that, one tap a line, "NAME X Y [BUTTON [COUNT]]" with X and Y fractions of the
// first window's size (BUTTON 5 turns the wheel down COUNT notches): the pointer moves there and rests until the window is still, then presses and releases
// at once. For each NAME (not "-", a step of the way that is not timed) it reports the time from
// the release to the window's first wide change (a tenth of its area or more) and to its last one
// before it is still again ("settled"). --shots: a picture of the window (PPM) after each tap, to check the places.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/Xutil.h>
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
#include <functional>
#include <sstream>
#include <map>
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

// Taps: see --taps above.
struct TapStep {
  std::string name;
  double x = 0, y = 0;
  // 1 the primary button; 4 and 5 turn the wheel up and down, `count` notches.
  unsigned button = 1;
  int count = 1;
};

struct TapTime {
  std::string name;
  std::optional<double> first, settled;
};

std::vector<TapStep> readTaps(const std::string& path) {
  std::vector<TapStep> steps;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TapStep step;
    if (line.empty() || line[0] == '#' || !(fields >> step.name >> step.x >> step.y)) continue;
    if (fields >> step.button) fields >> step.count;
    steps.push_back(step);
  }
  return steps;
}

class Taps {
 public:
  // A window is still once it has not changed for this long: longer than the gap between two
  // frames of an animation, shorter than any pause a person makes between taps.
  static constexpr double stillMs = 250;
  // A tap that changes nothing, or a picture that never stops changing, is given up after this.
  static constexpr double giveUpMs = 6000;

  Taps(Display* display, Window window, std::function<void(int)> pump, std::function<std::optional<double>()> lastDamage,
       std::function<double()> now)
      : _display(display), _window(window), _pump(std::move(pump)), _lastDamage(std::move(lastDamage)),
        _now(std::move(now)) {}

  std::vector<TapTime> all(const std::vector<TapStep>& steps, const std::optional<std::string>& shots) {
    std::vector<TapTime> times;
    int n = 0;
    for (const auto& step : steps) {
      TapTime time = tap(step);
      if (shots) shot(*shots + "/" + std::to_string(n++) + "-" + step.name + ".ppm");
      if (step.name != "-") times.push_back(time);
    }
    return times;
  }

 private:
  // Waits until the window has been still for stillMs (or giveUpMs have passed).
  void waitStill() {
    const double begin = _now();
    while (_now() - begin < giveUpMs) {
      _pump(10);
      const double since = _lastDamage().value_or(-1);
      if (_now() - std::max(since, begin) >= stillMs) return;
    }
  }

  TapTime tap(const TapStep& step) {
    XWindowAttributes a{};
    XGetWindowAttributes(_display, _window, &a);
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(_display, _window, DefaultRootWindow(_display), int(step.x * a.width),
                          int(step.y * a.height), &x, &y, &child);
    XTestFakeMotionEvent(_display, -1, x, y, CurrentTime);
    XFlush(_display);
    // What the pointer's arrival redraws (a hover) is not the tap's.
    waitStill();
    for (int i = 0; i < step.count; ++i) {
      XTestFakeButtonEvent(_display, step.button, True, CurrentTime);
      XTestFakeButtonEvent(_display, step.button, False, CurrentTime);
    }
    XFlush(_display);
    const double released = _now();
    TapTime time{step.name, std::nullopt, std::nullopt};
    while (_now() - released < giveUpMs) {
      _pump(2);
      const auto last = _lastDamage();
      if (last && *last >= released) {
        if (!time.first) time.first = *last - released;
        time.settled = *last - released;
      }
      // Still again once it has changed; a slow tap may take a while to change anything.
      if (time.first && _now() - *last >= stillMs) break;
    }
    return time;
  }

  void shot(const std::string& path) {
    XWindowAttributes a{};
    XGetWindowAttributes(_display, _window, &a);
    XImage* image = XGetImage(_display, _window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return;
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << a.width << " " << a.height << "\n255\n";
    for (int row = 0; row < a.height; ++row) {
      for (int col = 0; col < a.width; ++col) {
        const unsigned long pixel = XGetPixel(image, col, row);
        const char rgb[3] = {char((pixel >> 16) & 0xff), char((pixel >> 8) & 0xff), char(pixel & 0xff)};
        out.write(rgb, 3);
      }
    }
    XDestroyImage(image);
  }

  Display* _display;
  Window _window;
  std::function<void(int)> _pump;
  std::function<std::optional<double>()> _lastDamage;
  std::function<double()> _now;
};

[[noreturn]] void usage() {
  std::fprintf(stderr, "usage: bench_first_frame [--mark TEXT]... [--settle-ms N] [--timeout-ms N] [--log FILE] "
                       "[--smaps FILE] [--taps FILE [--shots DIR]] -- program [args...]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> marks;
  std::optional<std::string> tapsFile, shotsDir;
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
      marks.push_back(argv[++i]);
    } else if (arg == "--taps") {
      tapsFile = argv[++i];
    } else if (arg == "--shots") {
      shotsDir = argv[++i];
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

  const bool mark = !marks.empty();
  std::optional<double> mapped, firstFrame, marked, markFrame, lastWideDamage;
  // A change over a tenth of the window or more: what a tap's answer draws (a new page, a sheet,
  // a new theme), unlike the small steady changes of an animation that runs anyway (a carousel
  // turning, a spinner, signal bars).
  double wideArea = 0;
  std::map<Damage, XRectangle> boxes;
  std::optional<Window> firstWindow;
  std::set<Window> watched;
  std::string pending;
  bool exited = false;
  int status = 0;
  const double deadline = start + timeoutMs;
  auto settled = [&] {
    double since = mark ? (marked ? *marked : -1) : (firstFrame ? *firstFrame : -1);
    if (since < 0) return false;
    if (mark && !markFrame) return false;
    // `since` counts from the start, as every time here does.
    return nowMs() - start >= since + settleMs;
  };
  // Takes in what the X server and the program's output have said, waiting at most `waitMs`.
  auto pump = [&](int waitMs) {
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      const double t = nowMs() - start;
      if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
        Window w = event.xcreatewindow.window;
        if (watched.insert(w).second) XDamageCreate(display, w, XDamageReportBoundingBox);
      } else if (event.type == MapNotify && watched.count(event.xmap.window)) {
        if (!mapped) {
          mapped = t;
          firstWindow = event.xmap.window;
          XWindowAttributes a{};
          XGetWindowAttributes(display, *firstWindow, &a);
          wideArea = 0.1 * a.width * a.height;
        }
      } else if (event.type == damageEvent + XDamageNotify) {
        // Each report of a damage object grows the box around what changed since it was last
        // emptied: the last one of this turn holds all of it.
        auto* damage = reinterpret_cast<XDamageNotifyEvent*>(&event);
        boxes[damage->damage] = damage->area;
        if (mapped && !firstFrame) firstFrame = t;
        if (marked && !markFrame) markFrame = t;
      }
    }
    for (const auto& [damage, box] : boxes) {
      XDamageSubtract(display, damage, None, None);
      if (double(box.width) * box.height >= wideArea) lastWideDamage = nowMs() - start;
    }
    boxes.clear();
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) {
      pending.append(buffer, static_cast<std::size_t>(n));
      std::size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, nl);
        // Each line with the time it arrived: the log is where a slow start is looked into.
        if (log) std::fprintf(log, "%8.1f %s\n", nowMs() - start, line.c_str());
        for (const auto& text : marks) {
          if (!marked && line.find(text) != std::string::npos) marked = nowMs() - start;
        }
        pending.erase(0, nl + 1);
      }
    }
    if (waitpid(pid, &status, WNOHANG) == pid) exited = true;
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {out[0], POLLIN, 0}};
    poll(fds, 2, waitMs);
  };

  while (!settled() && nowMs() < deadline && !exited) pump(5);

  Memory memory;
  if (!exited) {
    memory = readMemory(pid);
    if (smapsCopy) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
      std::ofstream(*smapsCopy) << in.rdbuf();
    }
  }
  bool complete = firstFrame && (!mark || markFrame) && !exited;
  std::vector<TapTime> taps;
  if (complete && tapsFile) {
    Taps run{display, *firstWindow, [&](int waitMs) { pump(waitMs); }, [&] { return lastWideDamage; },
             [&] { return nowMs() - start; }};
    taps = run.all(readTaps(*tapsFile), shotsDir);
    complete = !exited;
  }
  if (!exited) stopGroup(pid);

  auto field = [](const char* name, const std::optional<double>& value) {
    std::string text = "\"" + std::string(name) + "\": ";
    if (!value) return text + "null";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", *value);
    return text + buf;
  };
  std::string tapsJson;
  for (const auto& tap : taps) {
    if (!tapsJson.empty()) tapsJson += ", ";
    tapsJson += "{\"name\": \"" + tap.name + "\", " + field("first_ms", tap.first) + ", " +
                field("settled_ms", tap.settled) + "}";
  }
  std::printf("{%s, %s, %s, %s, \"rss_kb\": %ld, \"peak_kb\": %ld, \"children_rss_kb\": %ld, \"taps\": [%s], "
              "\"ok\": %s}\n",
              field("mapped_ms", mapped).c_str(), field("first_frame_ms", firstFrame).c_str(),
              field("mark_ms", marked).c_str(), field("mark_frame_ms", markFrame).c_str(), memory.rss,
              memory.peak, memory.childrenRss, tapsJson.c_str(), complete ? "true" : "false");
  XCloseDisplay(display);
  if (log) std::fclose(log);
  return complete ? 0 : 1;
}
