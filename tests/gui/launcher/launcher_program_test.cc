// The launcher as the user starts it: its own process, its own window, the test client inside.
// gtest before Xlib: Xlib's macros (None, Bool) break gtest's headers.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app_info/app_info.h"
#include "launched_program.h"
#include "launcher/gl_probe.h"
#include "platform/glib/handles.h"
#include "support/env/test_env.h"
#include "platform/async/run.h"
#include "support/gui/screenshot.h"

namespace {

using json = nlohmann::json;
using launcher_test::LaunchedProgram;
using launcher_test::LaunchOptions;

// The closing step of a test's script. Once the client sends it, the window goes and the program
// can end by itself, which is why tests using it expect waitForExit() to give 0 rather than -1.
const json kDestroyWindow = {{"channel", "window_manager"}, {"method", "destroy"}};

// An X server of our own without the GLX extension, so that no OpenGL context can be made.
class XServerWithoutGlx {
 public:
  XServerWithoutGlx() {
    // -noreset: a server that resets when its last client leaves refuses the next one for a moment.
    const char* argv[] = {"Xvfb", "-displayfd", "1", "-noreset", "-extension", "GLX", "-nolisten", "tcp",
                          "-screen", "0", "1280x800x24", nullptr};
    g_autoptr(GError) error = nullptr;
    // The display number comes back over standard output, so that stream is piped while Xvfb's
    // messages on standard error are dropped.
    _process = glib::adopt(g_subprocess_newv(
        argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE),
        &error));
    if (!_process) throw std::runtime_error(std::string("cannot start Xvfb: ") + error->message);
    g_autoptr(GDataInputStream) in = g_data_input_stream_new(g_subprocess_get_stdout_pipe(_process.get()));
    // Blocks until Xvfb writes the number it picked for itself. It does so only once it is ready
    // for clients, so this read also replaces a wait for the server to come up. If Xvfb exits
    // early, the pipe closes and the read gives null.
    g_autofree char* line = g_data_input_stream_read_line(in, nullptr, nullptr, nullptr);
    if (!line) throw std::runtime_error("Xvfb gave no display number");
    // A line of "5" becomes the display name ":5".
    _display = std::string(":") + line;
  }
  // SIGTERM only asks the server to end. The wait collects the process, so none is left behind
  // when the test program goes on or exits.
  ~XServerWithoutGlx() {
    g_subprocess_send_signal(_process.get(), SIGTERM);
    g_subprocess_wait(_process.get(), nullptr, nullptr);
  }
  const std::string& display() const { return _display; }

 private:
  glib::Ref<GSubprocess> _process;
  std::string _display;
};

// The server starts on the first call, is shared by every later caller and ends with the test
// program. Several launched programs connect and leave in turn, so it has to outlive its last
// client. If the constructor throws, the next call tries again.
XServerWithoutGlx& serverWithoutGlx() {
  static XServerWithoutGlx server;
  return server;
}

// Says "a window manager of this name runs here" the way EWMH window managers do, without
// managing anything.
class AnnouncedWindowManager {
 public:
  // EWMH readers follow the root window's property to a check window, then expect that window to
  // carry the same property naming itself, plus the manager's name. All three properties are
  // therefore set, and the check window is a 1x1 one placed off the screen and never mapped.
  AnnouncedWindowManager(const std::string& display, const std::string& name) {
    _display = XOpenDisplay(display.c_str());
    if (!_display) throw std::runtime_error("cannot open " + display);
    Window root = DefaultRootWindow(_display);
    _check = XCreateSimpleWindow(_display, root, -10, -10, 1, 1, 0, 0, 0);
    Atom check = XInternAtom(_display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom wmName = XInternAtom(_display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(_display, "UTF8_STRING", False);
    auto* window = reinterpret_cast<unsigned char*>(&_check);
    // Xlib takes format 32 data as an array of long, whatever the size of long. A Window is an
    // unsigned long, so the address of _check can be passed as it is, with a count of one.
    XChangeProperty(_display, root, check, XA_WINDOW, 32, PropModeReplace, window, 1);
    XChangeProperty(_display, _check, check, XA_WINDOW, 32, PropModeReplace, window, 1);
    XChangeProperty(_display, _check, wmName, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), static_cast<int>(name.size()));
    // Xlib only queues the requests above. The round trip makes sure the server has handled them
    // before a launched program, on a connection of its own, looks for the window manager.
    XSync(_display, False);
  }
  ~AnnouncedWindowManager() {
    // A root window property stays after the connection that set it has closed. Left in place, it
    // would point the next program on this shared server to a window that is gone.
    XDeleteProperty(_display, DefaultRootWindow(_display), XInternAtom(_display, "_NET_SUPPORTING_WM_CHECK", False));
    XDestroyWindow(_display, _check);
    XCloseDisplay(_display);
  }

 private:
  Display* _display = nullptr;
  Window _check = 0;
};

// Asks the server about another process's window, so the xid must belong to the test's default
// display. IsViewable needs the window and all its ancestors to be mapped, which is stricter than
// the window's own map state.
bool viewable(unsigned long xid) {
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XWindowAttributes attributes;
  return XGetWindowAttributes(display, xid, &attributes) && attributes.map_state == IsViewable;
}

// Names a file without creating it. A script waiting for that file stays held until the test calls
// touch().
std::string freshPath(const std::string& name) { return test_env::freshDir("signal") + "/" + name; }

// The temporary stream closes at the end of the statement, so the file exists on return. The
// waiting client looks only at its existence, not at its content.
void touch(const std::string& path) { std::ofstream(path) << "go\n"; }

// The empty case shows that nothing, such as the program's own name, is added to the list. "second
// one" shows that an argument with a space arrives as one piece.
TEST(LauncherProgram, HandsItsArgumentsToTheClientInOrder) {
  const std::vector<std::vector<std::string>> cases = {{}, {"--first", "second one"}};
  for (const auto& arguments : cases) {
    LaunchOptions options;
    options.arguments = arguments;
    options.script = json::array({kDestroyWindow});
    LaunchedProgram program(options);
    auto entry = program.waitForEvent("entry");
    ASSERT_TRUE(entry) << program.standardError();
    EXPECT_EQ((*entry)["arguments"], json(arguments));
    EXPECT_EQ(program.waitForExit(), 0) << program.standardError();
  }
}

// A program that hangs would be killed and give -1, so 1 stands for an orderly failure. The events
// stay empty because the client is what writes the report.
TEST(LauncherProgram, EndsWithAFailureWhenItsClientIsMissing) {
  LaunchOptions options;
  options.withClient = false;
  LaunchedProgram program(options);
  EXPECT_EQ(program.waitForExit(), 1);
  EXPECT_EQ(launcher_test::countLines(program.standardError(), "cannot start the client"), 1)
      << program.standardError();
  EXPECT_TRUE(program.events().empty());
}

// The script holds the window open until the release file appears, so that the test can look at
// the live window between the "shown" event and touch().
TEST(LauncherProgram, ShowsTheWindowOnlyOnceTheFirstFrameIsThere) {
  std::string release = freshPath("release");
  LaunchOptions options;
  options.script = json::array({{{"waitForFile", release}}, kDestroyWindow});
  LaunchedProgram program(options);
  auto shown = program.waitForEvent("shown");
  ASSERT_TRUE(shown) << program.standardError();

  auto events = program.events();
  // By now "entry", "ready" and "shown" must have been reported. "drawn" is waited for separately
  // below.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[0]["event"], "entry");
  EXPECT_FALSE(events[0]["mapped"]);
  // The client said its screen was ready while the window was still unmapped, and the window
  // appeared only after that, drawing the client's screen as its first picture.
  auto ready = program.waitForEvent("ready");
  ASSERT_TRUE(ready);
  EXPECT_FALSE((*ready)["mapped"]);
  EXPECT_TRUE((*shown)["readyCalledBefore"]);
  auto drawn = program.waitForEvent("drawn");
  ASSERT_TRUE(drawn);
  EXPECT_TRUE((*drawn)["readyCalledBefore"]);

  unsigned long xid = (*shown)["xid"];
  // The client reports "shown" from its own process. The test asks the server over a different
  // connection, so it polls until the server's view agrees.
  ASSERT_TRUE(async::pumpUntil([&] { return viewable(xid); }));
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(display, xid, &attributes));
  EXPECT_EQ(attributes.width, 400);
  EXPECT_EQ(attributes.height, 647);

  // The picture reaches the screen a moment after the client has drawn it.
  std::string png = test_env::freshDir("shots") + "/launched.png";
  // Black doubles as the sign that nothing has been painted yet. Each round saves the picture
  // again over the same file and reads its middle pixel, until that is no longer 0, 0, 0. The
  // client's colour has green and blue in it, so it can't be mistaken for black.
  std::array<int, 3> middle{};
  EXPECT_TRUE(async::pumpUntil([&] {
    test_gui::saveX11WindowPng(xid, png);
    middle = test_gui::middlePixel(png);
    return middle != std::array<int, 3>{0, 0, 0};
  }));
  // The test client paints its screen in one green.
  EXPECT_NEAR(middle[0], 0, 2);
  // The client paints with 0.0, 0.5 and 0.25. Times 255 that is 0, 127.5 and 63.75, so about 0,
  // 128 and 64, and the tolerance of 2 absorbs rounding on the way to the screen.
  EXPECT_NEAR(middle[1], 128, 2);
  EXPECT_NEAR(middle[2], 64, 2);

  // Must come after the last look at the window, since the script's next step destroys it.
  touch(release);
  EXPECT_EQ(program.waitForExit(), 0) << program.standardError();
}

// The separate server is used because nothing else announces a window manager there, so each case
// decides alone what the program finds. The first case, with no name, leaves the server without
// any announcement.
TEST(LauncherProgram, BringsItsOwnTitleBarOnlyUnderGnomeShell) {
  const std::string& title = app_info::title();
  struct Case {
    std::optional<std::string> windowManager;
    bool headerBar;
  };
  const std::vector<Case> cases = {{std::nullopt, false}, {"GNOME Shell", true}, {"Openbox", false}};
  for (const auto& c : cases) {
    // Declared before the program and so destroyed after it: the announcement stands for the
    // program's whole run. It is gone again at the end of each round, so "GNOME Shell" doesn't
    // carry over to "Openbox".
    std::optional<AnnouncedWindowManager> announced;
    // Built in place, because the object owns a display connection that its destructor closes, and
    // a copy would close it a second time.
    if (c.windowManager) announced.emplace(serverWithoutGlx().display(), *c.windowManager);
    LaunchOptions options;
    options.environment["DISPLAY"] = serverWithoutGlx().display();
    options.script = json::array({kDestroyWindow});
    LaunchedProgram program(options);
    auto shown = program.waitForEvent("shown");
    ASSERT_TRUE(shown) << program.standardError();
    const std::string name = c.windowManager.value_or("no window manager");
    if (c.headerBar) {
      EXPECT_EQ((*shown)["headerBar"], json({{"title", title}, {"closeButton", true}, {"visible", true}})) << name;
    } else {
      // The client reports null when the window's title bar is not a GtkHeaderBar, including when
      // none is set. The title is then checked on the window itself.
      EXPECT_EQ((*shown)["headerBar"], nullptr) << name;
      EXPECT_EQ((*shown)["title"], title) << name;
    }
    EXPECT_EQ(program.waitForExit(), 0) << program.standardError();
  }
}

TEST(LauncherProgram, FallsBackToTheSoftwareRendererWithoutOpenGl) {
  LaunchOptions options;
  options.environment["DISPLAY"] = serverWithoutGlx().display();
  options.script = json::array({kDestroyWindow});
  LaunchedProgram program(options);
  auto entry = program.waitForEvent("entry");
  ASSERT_TRUE(entry) << program.standardError();
  // The first value is what the client reads from its environment at entry, the second is what the
  // host hands it. Both being "software" means the choice was made before the client was entered.
  EXPECT_EQ((*entry)["rendererVariable"], "software");
  EXPECT_EQ((*entry)["renderer"], "software");
  EXPECT_TRUE(program.waitForEvent("shown"));
  EXPECT_EQ(program.waitForExit(), 0);
  const std::string& err = program.standardError();
  EXPECT_EQ(launcher_test::countLines(err, "OpenGL unavailable ("), 1) << err;
  EXPECT_EQ(launcher_test::countLines(err, "falling back to the software renderer"), 1) << err;
  // This count covers all of standard error, so an unrelated warning fails the test too.
  EXPECT_EQ(launcher_test::countLines(err, "WARNING"), 1) << err;
}

// An empty value still counts as set: the client reports it as "" and would report null only for a
// variable that is absent. In both cases the renderer stays "default", even though this display
// has no GLX and would otherwise lead to "software".
TEST(LauncherProgram, LeavesASetRendererVariableAlone) {
  for (const std::string value : {"", "default"}) {
    LaunchOptions options;
    options.environment["DISPLAY"] = serverWithoutGlx().display();
    options.environment["ENGINE_RENDERER"] = value;
    options.script = json::array({kDestroyWindow});
    LaunchedProgram program(options);
    auto entry = program.waitForEvent("entry");
    ASSERT_TRUE(entry) << program.standardError();
    EXPECT_EQ((*entry)["rendererVariable"], value);
    EXPECT_EQ((*entry)["renderer"], "default");
    EXPECT_TRUE(program.waitForEvent("shown"));
    EXPECT_EQ(program.waitForExit(), 0);
    // Without GLX a probe would have failed and said so.
    EXPECT_EQ(launcher_test::countLines(program.standardError(), "OpenGL"), 0) << program.standardError();
  }
}

// The probe process alone, as the program starts it: its exit status and what it printed.
std::pair<int, std::string> runGlProbe(const std::string& display, const LaunchOptions& options = {}) {
  g_autoptr(GSubprocessLauncher) launcher = g_subprocess_launcher_new(
      static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_SILENCE));
  // The probe is the same executable as the program, started with this variable set.
  g_subprocess_launcher_setenv(launcher, "LAUNCHER_GL_PROBE", "1", TRUE);
  g_subprocess_launcher_setenv(launcher, "DISPLAY", display.c_str(), TRUE);
  // Applied after DISPLAY, so an entry of that name would win over the parameter. Only entries
  // with a value are used, and the options' arguments and script play no part here.
  for (const auto& [name, value] : options.environment) {
    if (value) g_subprocess_launcher_setenv(launcher, name.c_str(), value->c_str(), TRUE);
  }
  const char* argv[] = {launcher_test::testBundle().c_str(), nullptr};
  g_autoptr(GError) error = nullptr;
  g_autoptr(GSubprocess) probe = g_subprocess_launcher_spawnv(launcher, argv, &error);
  if (!probe) throw std::runtime_error(std::string("cannot start the probe: ") + error->message);
  g_autofree char* out = nullptr;
  // Reads the output to its end and waits for the process, so the exit status can be asked for
  // right after. If reading fails, `out` stays null and the result carries an empty string.
  g_subprocess_communicate_utf8(probe, nullptr, nullptr, &out, nullptr, nullptr);
  // GLib allows the exit status to be read only after a normal exit. A probe killed by a signal,
  // as a crashing driver might cause, becomes -1 and so still counts as a failure.
  int status = g_subprocess_get_if_exited(probe) ? g_subprocess_get_exit_status(probe) : -1;
  return {status, out ? out : ""};
}

bool defaultDisplayHasGlx() { return !gl_probe_display_lacks_gl(gdk_display_get_default()); }

// Mesa finds no driver: the display offers GLX, yet no context can be made.
LaunchOptions brokenGlDriver() {
  LaunchOptions options;
  options.environment["LIBGL_DRIVERS_PATH"] = "/nonexistent";
  return options;
}

TEST(LauncherProgram, TellsOpenGlApartAsTheProbeDoes) {
  // Two of the three situations below need a display that offers GLX. Without one, a failing probe
  // would say nothing about the driver.
  if (!defaultDisplayHasGlx()) GTEST_SKIP() << "the test display has no GLX";
  // Without GLX the quick look settles it, and the probe would have said the same.
  GdkDisplay* bare = gdk_display_open(serverWithoutGlx().display().c_str());
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(gl_probe_display_lacks_gl(bare));
  gdk_display_close(bare);
  // The quick look and the probe must agree here: the first says GL is lacking, the second ends
  // with a status other than 0.
  EXPECT_NE(runGlProbe(serverWithoutGlx().display()).first, 0);
  // With GLX only the probe can tell: a working driver and a missing one.
  const std::string display = gdk_display_get_name(gdk_display_get_default());
  EXPECT_EQ(runGlProbe(display).first, 0);
  // Same display as the passing run just above, so the driver path is the only difference. The
  // reason is the probe's standard output, which must not be empty on failure.
  auto [status, reason] = runGlProbe(display, brokenGlDriver());
  EXPECT_NE(status, 0);
  EXPECT_FALSE(reason.empty());
}

TEST(LauncherProgram, AsksAboutOpenGlOnlyOnceTheWindowHasDrawnAndStillFallsBack) {
  if (!defaultDisplayHasGlx()) GTEST_SKIP() << "the test display has no GLX";
  LaunchOptions options = brokenGlDriver();
  // The client polls its own environment until the variable appears and only then destroys the
  // window. The program therefore can't end in the normal way before the fallback has been made.
  options.script = json::array({{{"waitForVariable", "ENGINE_RENDERER"}}, kDestroyWindow});
  LaunchedProgram program(options);
  auto variable = program.waitForEvent("variable");
  // Events are still looked up after the program has ended, as the report outlives it. `variable`
  // was fetched earlier but is checked further down, so a bad exit is reported first.
  ASSERT_EQ(program.waitForExit(), 0) << program.standardError();
  // The client started, and its window was shown, without waiting for the answer.
  auto entry = program.waitForEvent("entry");
  ASSERT_TRUE(entry);
  // Null means the variable was absent at entry. Compare the display without GLX, where it is
  // already "software" at this point.
  EXPECT_EQ((*entry)["rendererVariable"], nullptr);
  EXPECT_EQ((*entry)["renderer"], "default");
  // The window's first picture was drawn before the probe was started.
  auto drawn = program.waitForEvent("drawn");
  ASSERT_TRUE(drawn);
  // The client finds this out at its first draw by looking through its own child processes for the
  // probe.
  EXPECT_EQ((*drawn)["probeStarted"], false);
  ASSERT_TRUE(variable) << program.standardError();
  EXPECT_EQ((*variable)["value"], "software");
  const std::string& err = program.standardError();
  EXPECT_EQ(launcher_test::countLines(err, "OpenGL unavailable ("), 1) << err;
  EXPECT_EQ(launcher_test::countLines(err, "falling back to the software renderer"), 1) << err;
}

// Both scripts wait for the same file, so the two windows are open together until one touch()
// releases both. A second start that merely handed over to the first would not report a window
// with a pid and xid of its own.
TEST(LauncherProgram, TwoStartsGiveTwoIndependentWindows) {
  std::string release = freshPath("release");
  LaunchOptions options;
  options.script = json::array({{{"waitForFile", release}}, kDestroyWindow});
  LaunchedProgram first(options);
  LaunchedProgram second(options);
  auto shownFirst = first.waitForEvent("shown");
  auto shownSecond = second.waitForEvent("shown");
  ASSERT_TRUE(shownFirst) << first.standardError();
  ASSERT_TRUE(shownSecond) << second.standardError();
  EXPECT_NE((*shownFirst)["pid"], (*shownSecond)["pid"]);
  EXPECT_NE((*shownFirst)["xid"], (*shownSecond)["xid"]);
  // Both are checked in one condition, so they have to be viewable at the same time, not one after
  // the other.
  EXPECT_TRUE(async::pumpUntil([&] { return viewable((*shownFirst)["xid"]) && viewable((*shownSecond)["xid"]); }));
  touch(release);
  EXPECT_EQ(first.waitForExit(), 0) << first.standardError();
  EXPECT_EQ(second.waitForExit(), 0) << second.standardError();
}

// The client sends each call only after the previous one was answered, so the replies are in
// script order and can be checked by index.
TEST(LauncherProgram, ClientReachesThePlugInsThroughTheirChannels) {
  LaunchOptions options;
  options.script = json::array({
      {{"channel", "screen_retriever"}, {"method", "getPrimaryDisplay"}},
      {{"channel", "url_launcher"}, {"method", "launch"}, {"args", {{"url", "file:///etc/passwd"}}}},
      {{"channel", "system_tray"}, {"method", "setIcon"}},
      {{"channel", "window_manager"}, {"method", "setSize"}, {"args", {{"width", 520}, {"height", 841.1}}}},
      kDestroyWindow,
  });
  LaunchedProgram program(options);
  ASSERT_EQ(program.waitForExit(), 0) << program.standardError();
  std::vector<json> replies;
  for (const auto& event : program.events()) {
    // The window may go before the answer to "destroy" is delivered; it is not counted.
    if (event["event"] == "reply" && event["method"] != "destroy") replies.push_back(event["response"]);
  }
  // Stops the test here if a reply is missing, because the checks below index into the list.
  ASSERT_EQ(replies.size(), 4u);
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  EXPECT_EQ(replies[0]["result"]["size"]["width"], DisplayWidth(display, DefaultScreen(display)));
  // The file: address is answered with an error code, while an unknown method, as in the next
  // check, gives "notImplemented" instead.
  EXPECT_EQ(replies[1]["error"]["code"], "unsupported_scheme");
  EXPECT_EQ(replies[2], json({{"notImplemented", true}}));
  EXPECT_EQ(replies[3], json({{"result", true}}));
}

}  // namespace
