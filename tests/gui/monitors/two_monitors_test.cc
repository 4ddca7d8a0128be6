// The real program on an X server with two monitors side by side: the window takes the design
// size at the scale the primary monitor's visible area gives, and is centred on the visible area
// of the monitor under the pointer, never on the whole two-monitor screen.
// gtest before Xlib: Xlib's macros (None, Bool) break gtest's headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gio/gio.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/async/run.h"
#include "platform/glib/handles.h"
#include "support/env/test_env.h"

namespace {

std::string readFile(const std::string& path) {
  g_autofree char* text = nullptr;
  return g_file_get_contents(path.c_str(), &text, nullptr, nullptr) ? std::string(text) : std::string();
}

std::string lastLines(const std::string& text, int count) {
  size_t start = text.size();
  for (int i = 0; i <= count; ++i) {
    if (start == 0) return text;
    start = text.rfind('\n', start - 1);
    if (start == std::string::npos) return text;
  }
  return text.substr(start + 1);
}

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

std::string describe(const std::optional<Rect>& r) {
  if (!r) return "not shown";
  std::ostringstream s;
  s << *r;
  return s.str();
}

// Screen layout: a tall monitor on the left and the primary, a landscape one, on its right.
// Measured on the side monitor or on the whole screen the automatic scale would be 1.5, so a
// window of the design size shows that the primary monitor was measured.
constexpr Rect kSide{0, 0, 1200, 1920};
constexpr Rect kPrimary{1200, 0, 1920, 1080};
constexpr int kScreenWidth = 3120;
constexpr int kScreenHeight = 1920;
// A panel along the top of the screen; the desktop reports what it leaves as the work area.
constexpr int kPanelHeight = 48;

std::string monitorSection(const char* name, const Rect& r, bool primary) {
  std::ostringstream s;
  std::string mode = std::to_string(r.width) + "x" + std::to_string(r.height);
  s << "Section \"Monitor\"\n  Identifier \"" << name << "\"\n  HorizSync 5.0-1000.0\n  VertRefresh 5.0-200.0\n"
    << "  Modeline \"" << mode << "\" 100.0 " << r.width << ' ' << r.width + 10 << ' ' << r.width + 20 << ' '
    << r.width + 30 << ' ' << r.height << ' ' << r.height + 1 << ' ' << r.height + 2 << ' ' << r.height + 3 << "\n"
    << "  Option \"PreferredMode\" \"" << mode << "\"\n  Option \"Position\" \"" << r.x << ' ' << r.y << "\"\n"
    << "  Option \"Enable\" \"true\"\n"
    << (primary ? "  Option \"Primary\" \"true\"\n" : "") << "EndSection\n";
  return s.str();
}

// Xorg with the dummy driver and two virtual outputs: GDK sees monitors only through RandR
// outputs, which neither Xvfb's Xinerama nor RandR's monitor objects give it. Everything the
// server reads and writes lives in a private directory; it picks a free display number itself.
class TwoMonitorServer {
 public:
  TwoMonitorServer() {
    std::string dir = test_env::freshDir("xorg");
    std::filesystem::create_directories(dir + "/conf.d");
    _log = dir + "/Xorg.log";
    std::ofstream(dir + "/xorg.conf")
        << "Section \"ServerFlags\"\n  Option \"AutoAddDevices\" \"false\"\n  Option \"AutoEnableDevices\" "
           "\"false\"\n  Option \"DontVTSwitch\" \"true\"\nEndSection\n"
        << "Section \"Device\"\n  Identifier \"dummy\"\n  Driver \"dummy\"\n  VideoRam 65536\n"
           "  Option \"Monitor-DUMMY0\" \"side\"\n  Option \"Monitor-DUMMY1\" \"primary\"\nEndSection\n"
        << monitorSection("side", kSide, false) << monitorSection("primary", kPrimary, true)
        << "Section \"Screen\"\n  Identifier \"screen\"\n  Device \"dummy\"\n  Monitor \"primary\"\n"
           "  DefaultDepth 24\n  SubSection \"Display\"\n    Depth 24\n    Virtual "
        << kScreenWidth << ' ' << kScreenHeight << "\n  EndSubSection\nEndSection\n";

    g_autofree char* xorg = g_find_program_in_path("Xorg");
    if (!xorg) {
      _problem = "Xorg is not installed";
      return;
    }
    const std::string config = dir + "/xorg.conf";
    const std::string configDir = dir + "/conf.d";
    // -noreset: a server that resets when its last client leaves refuses the next one for a moment.
    const char* argv[] = {xorg, "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-keeptty", "-novtswitch",
                          "-config", config.c_str(), "-configdir", configDir.c_str(), "-logfile", _log.c_str(),
                          nullptr};
    g_autoptr(GError) error = nullptr;
    _process = glib::adopt(g_subprocess_newv(
        argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
        &error));
    if (!_process) {
      _problem = std::string("cannot start Xorg: ") + error->message;
      return;
    }
    g_autoptr(GDataInputStream) in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(_process.get()));
    g_autofree char* line = g_data_input_stream_read_line(in, nullptr, nullptr, nullptr);
    if (!line) {
      _problem = "Xorg with the dummy driver did not start (it needs root and xserver-xorg-video-dummy):\n" +
                 lastLines(readFile(_log), 8);
      return;
    }
    _display = std::string(":") + line;
    _connection = XOpenDisplay(_display.c_str());
    if (!_connection) _problem = "cannot connect to the dummy server at " + _display;
  }

  ~TwoMonitorServer() {
    if (_connection) XCloseDisplay(_connection);
    if (_process) {
      g_subprocess_send_signal(_process.get(), SIGTERM);
      g_subprocess_wait(_process.get(), nullptr, nullptr);
    }
  }

  // Why the server cannot be used; empty when it runs.
  const std::string& problem() const { return _problem; }
  const std::string& display() const { return _display; }
  Display* connection() const { return _connection; }
  Window root() const { return DefaultRootWindow(_connection); }

  std::vector<Rect> monitors() const {
    std::vector<Rect> result;
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(_connection, root(), True, &count);
    for (int i = 0; i < count; ++i) result.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    if (info) XRRFreeMonitors(info);
    return result;
  }

 private:
  glib::Ref<GSubprocess> _process;
  std::string _display;
  std::string _log;
  std::string _problem;
  Display* _connection = nullptr;
};

// A desktop panel as EWMH desktops announce one: a window manager check window and the work area
// left beside the panel. Nothing is managed; the program's window stays where it puts itself.
void announcePanel(Display* display, Window root) {
  Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  auto* checkData = reinterpret_cast<unsigned char*>(&check);
  Atom checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  XChangeProperty(display, root, checkAtom, XA_WINDOW, 32, PropModeReplace, checkData, 1);
  XChangeProperty(display, check, checkAtom, XA_WINDOW, 32, PropModeReplace, checkData, 1);
  const std::string name = "Test panel";
  XChangeProperty(display, check, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
  Atom workArea = XInternAtom(display, "_NET_WORKAREA", False);
  XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&workArea), 1);
  long area[] = {0, kPanelHeight, kScreenWidth, kScreenHeight - kPanelHeight};
  XChangeProperty(display, root, workArea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(area),
                  4);
  XSync(display, False);
}

// The program's window: the one shown top-level window (nothing reparents it here).
std::optional<Rect> shownWindow(Display* display, Window root) {
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::optional<Rect> found;
  if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable && !a.override_redirect) {
      found = Rect{a.x, a.y, a.width, a.height};
    }
  }
  if (children) XFree(children);
  return found;
}

class RunningProgram {
 public:
  explicit RunningProgram(const std::string& display) {
    std::string home = test_env::freshDir("program");
    _log = home + "/output.log";
    g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
    g_subprocess_launcher_set_stdout_file_path(launcher, _log.c_str());
    g_subprocess_launcher_setenv(launcher, "DISPLAY", display.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "GDK_BACKEND", "x11", TRUE);
    g_subprocess_launcher_unsetenv(launcher, "WAYLAND_DISPLAY");
    g_subprocess_launcher_setenv(launcher, "HOME", home.c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
    g_subprocess_launcher_setenv(launcher, "GSETTINGS_BACKEND", "memory", TRUE);
    g_subprocess_launcher_setenv(launcher, "DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", TRUE);
    g_autoptr(GError) error = nullptr;
    _process = glib::adopt(g_subprocess_launcher_spawn(launcher, &error, "unshare", "-n", CLIENT_PROGRAM, nullptr));
    if (!_process) throw std::runtime_error(std::string("cannot start the program: ") + error->message);
  }

  ~RunningProgram() {
    g_subprocess_send_signal(_process.get(), SIGTERM);
    bool ended = async::pumpUntil([this] { return !g_subprocess_get_identifier(_process.get()); },
                                  std::chrono::seconds(10));
    if (!ended) g_subprocess_force_exit(_process.get());
    g_subprocess_wait(_process.get(), nullptr, nullptr);
  }

  std::string output() const { return readFile(_log); }

 private:
  glib::Ref<GSubprocess> _process;
  std::string _log;
};

TEST(TwoMonitors, TheWindowHasTheDesignSizeOfThePrimaryMonitorAndIsCentredOnTheMonitorUnderThePointer) {
  if (!test_env::canIsolateNetwork()) GTEST_SKIP() << "cannot give the program a network namespace";
  TwoMonitorServer server;
  if (!server.problem().empty()) GTEST_SKIP() << server.problem();
  const std::vector<Rect> layout = {kPrimary, kSide};
  if (server.monitors() != layout) {
    GTEST_SKIP() << "the dummy driver did not give the two monitors asked for (" << server.monitors().size()
                 << " monitors)";
  }
  announcePanel(server.connection(), server.root());

  struct Case {
    const char* pointerOn;
    int pointerX, pointerY;
    Rect window;
  };
  // The panel leaves 1920 x 1032 of the primary monitor: the automatic factor is 1.0 wherever the
  // pointer is (the side monitor alone would give 1.5). GDK applies the desktop's work area to
  // the primary monitor only; the side one is visible whole.
  const int primaryVisibleHeight = kPrimary.height - kPanelHeight;
  const Case cases[] = {
      {"primary", kPrimary.x + 100, kPrimary.y + 900,
       {kPrimary.x + (kPrimary.width - 400) / 2, kPanelHeight + (primaryVisibleHeight - 647) / 2, 400, 647}},
      {"side", kSide.x + 50, kSide.y + 1800,
       {kSide.x + (kSide.width - 400) / 2, kSide.y + (kSide.height - 647) / 2, 400, 647}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("pointer on the ") + c.pointerOn + " monitor");
    XWarpPointer(server.connection(), 0, server.root(), 0, 0, 0, 0, c.pointerX, c.pointerY);
    XSync(server.connection(), False);

    RunningProgram program(server.display());
    std::optional<Rect> window;
    bool placed = async::pumpUntil(
        [&] {
          window = shownWindow(server.connection(), server.root());
          return window == c.window;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(placed) << "window " << describe(window)
                        << ", expected " << c.window << "\n"
                        << lastLines(program.output(), 15);
    EXPECT_NE(program.output().find("[UiScale] 100%（自动，可用区域 1920×1032）"), std::string::npos)
        << program.output();
  }
}

}  // namespace
