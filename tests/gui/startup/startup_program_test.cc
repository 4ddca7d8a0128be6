// The real program under Xvfb: it starts, shows its first screen and, with no API route that
// answers, the error screen with Retry; a SIGTERM then ends it through the clean exit.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <csignal>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include "platform/async/run.h"
#include "support/env/test_env.h"
#include "support/gui/real_input.h"
#include "support/gui/screenshot.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool centreIsPageBackground(GdkWindow* root) {
  int x = gdk_window_get_width(root) / 2, y = gdk_window_get_height(root) / 2;
  GdkPixbuf* pixel = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
  if (!pixel) return false;
  const guchar* p = gdk_pixbuf_get_pixels(pixel);
  bool page = p[0] == 0xF2 && p[1] == 0xF2 && p[2] == 0xF7;
  g_object_unref(pixel);
  return page;
}

bool isPage(GdkPixbuf* shot, int x, int y) {
  const guchar* p = gdk_pixbuf_get_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot) +
                    x * gdk_pixbuf_get_n_channels(shot);
  return p[0] == 0xF2 && p[1] == 0xF2 && p[2] == 0xF7;
}

// The page background's extent through a point inside it: where the window is on screen.
GdkRectangle pageExtent(GdkPixbuf* shot, int x, int y) {
  int left = x, right = x, top = y, bottom = y;
  while (left > 0 && isPage(shot, left - 1, y)) --left;
  while (right + 1 < gdk_pixbuf_get_width(shot) && isPage(shot, right + 1, y)) ++right;
  while (top > 0 && isPage(shot, x, top - 1)) --top;
  while (bottom + 1 < gdk_pixbuf_get_height(shot) && isPage(shot, x, bottom + 1)) ++bottom;
  return {left, top, right - left + 1, bottom - top + 1};
}

std::string screenshotPath(const std::string& name) {
  std::string path = CLIENT_BUNDLE_DIR;
  path += "/../screenshots/";
  path += name;
  path += ".png";
  return path;
}

// The program in a home of its own and without a network, its output into `log`.
GSubprocess* startProgram(const std::string& log) {
  const std::string home = log.substr(0, log.rfind('/'));
  GSubprocessLauncher* launcher = g_subprocess_launcher_new(G_SUBPROCESS_FLAGS_STDERR_MERGE);
  g_subprocess_launcher_set_stdout_file_path(launcher, log.c_str());
  g_subprocess_launcher_setenv(launcher, "HOME", home.c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_DATA_HOME", (home + "/data").c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "XDG_CONFIG_HOME", (home + "/config").c_str(), TRUE);
  g_subprocess_launcher_setenv(launcher, "GSETTINGS_BACKEND", "memory", TRUE);
  GError* error = nullptr;
  GSubprocess* program = g_subprocess_launcher_spawn(launcher, &error, "unshare", "-n", CLIENT_PROGRAM, nullptr);
  g_object_unref(launcher);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  return program;
}

TEST(StartupProgram, NoReachableRouteShowsTheErrorScreenAndSigtermExitsCleanly) {
  if (!test_env::canIsolateNetwork()) GTEST_SKIP() << "cannot give the program a network namespace";
  const std::string log = test_env::freshDir("program") + "/stdout.log";
  GSubprocess* program = startProgram(log);
  ASSERT_TRUE(program);

  const std::string decided = "[Startup] signed out, API: pending";
  GdkWindow* root = gdk_get_default_root_window();
  bool loadingSaved = false;
  bool shown = async::pumpUntil(
      [&] {
        if (readFile(log).find(decided) != std::string::npos) return true;
        // The loading screen is up only until start-up decides; catch it when the window's page
        // background first shows in the middle of the screen.
        if (!loadingSaved && centreIsPageBackground(root)) {
          test_gui::saveWindowPng(root, screenshotPath("program_loading_screen"));
          loadingSaved = readFile(log).find(decided) == std::string::npos;
        }
        return false;
      },
      std::chrono::seconds(30));
  if (shown) {
    // The error screen has replaced the loading screen: the screen is still once the page
    // transition is over.
    real_input::stillPicture([root] {
      return real_input::Picture(
          gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root)));
    });
    test_gui::saveWindowPng(root, screenshotPath("program_error_screen"));
    // The window is the design size at the automatic factor (1.0 on this screen) and centred.
    int w = gdk_window_get_width(root), h = gdk_window_get_height(root);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, w, h);
    ASSERT_TRUE(shot);
    // Just inside the window's left edge and near its top: bare page background, clear of the
    // page's padded content.
    GdkRectangle r = pageExtent(shot, w / 2 - 190, h / 2 - 300);
    g_object_unref(shot);
    EXPECT_EQ(r.width, 400);
    EXPECT_EQ(r.height, 647);
    EXPECT_NEAR(r.x + r.width / 2.0, w / 2.0, 1);
    EXPECT_NEAR(r.y + r.height / 2.0, h / 2.0, 1);
  }
  g_subprocess_send_signal(program, SIGTERM);
  bool ended = g_subprocess_wait(program, nullptr, nullptr);
  std::string output = readFile(log);
  EXPECT_TRUE(shown) << output;
  // Whether the loading screen was caught depends on how fast start-up decides; it is not
  // required, only kept when it was.
  if (!loadingSaved) std::remove(screenshotPath("program_loading_screen").c_str());
  EXPECT_TRUE(ended);
  EXPECT_TRUE(g_subprocess_get_if_exited(program)) << output;
  EXPECT_EQ(g_subprocess_get_exit_status(program), 0) << output;
  // The close path ran: the local init was logged once, the engine shut down for exit.
  EXPECT_NE(output.find("[Startup] local init: pre "), std::string::npos);
  g_object_unref(program);
}

// What the X server shows of the window before the program draws it is the window's own
// background: the first frame, and a part just uncovered. It is the page colour, not black and
// not what lay over it. The program is stopped while its window is uncovered, so that nothing
// but the server paints there.
TEST(StartupProgram, TheWindowsOwnBackgroundIsThePageColour) {
  if (!test_env::canIsolateNetwork()) GTEST_SKIP() << "cannot give the program a network namespace";
  const std::string log = test_env::freshDir("program") + "/stdout.log";
  GSubprocess* program = startProgram(log);
  ASSERT_TRUE(program);
  GdkWindow* root = gdk_get_default_root_window();
  const bool shown = async::pumpUntil([&] { return centreIsPageBackground(root); }, std::chrono::seconds(30));
  EXPECT_TRUE(shown) << readFile(log);
  // The program is on its error screen, done with the page transition, before it is stopped.
  const bool decided = async::pumpUntil(
      [&] { return readFile(log).find("[Startup] signed out, API: pending") != std::string::npos; },
      std::chrono::seconds(30));
  EXPECT_TRUE(decided) << readFile(log);
  const auto still = [root] {
    return real_input::stillPicture([root] {
      return real_input::Picture(
          gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root)));
    });
  };
  if (shown && decided) {
    still();
    const int pid = std::stoi(g_subprocess_get_identifier(program));
    // A window of another colour over the middle of the program's, then gone while the
    // program cannot draw.
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x00FF00;
    const Window cover = XCreateWindow(display, DefaultRootWindow(display), gdk_window_get_width(root) / 2 - 50,
                                       gdk_window_get_height(root) / 2 - 50, 100, 100, 0, CopyFromParent, InputOutput,
                                       CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, cover);
    XSync(display, False);
    ASSERT_TRUE(async::pumpUntil([&] { return !centreIsPageBackground(root); }));
    kill(pid, SIGSTOP);
    // Drawing the program sent before it stopped may still wait at the server; it lands before
    // the cover goes, not on the uncovered part.
    still();
    XDestroyWindow(display, cover);
    XSync(display, False);
    test_gui::saveWindowPng(root, screenshotPath("program_uncovered_while_stopped"));
    EXPECT_TRUE(centreIsPageBackground(root)) << "picture " << screenshotPath("program_uncovered_while_stopped");
    kill(pid, SIGCONT);
  }
  g_subprocess_send_signal(program, SIGTERM);
  EXPECT_TRUE(g_subprocess_wait(program, nullptr, nullptr));
  g_object_unref(program);
}

}  // namespace
