// The window-management, screen-information, URL and tray channels, checked on the real window
// and against what the X server itself says.
// The fixture (with gtest) before Xlib: Xlib's macros (None, Bool) break gtest's headers.
#include "view_fixture.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/env/test_env.h"
#include "platform/async/run.h"
#include "support/gui/screenshot.h"

namespace {

using json = nlohmann::json;
using launcher_test::ViewFixture;

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

struct XGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

XGeometry xGeometry(GtkWindow* window) {
  Window xid = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window)));
  XWindowAttributes attributes;
  XGetWindowAttributes(xdisplay(), xid, &attributes);
  XGeometry geometry{0, 0, attributes.width, attributes.height};
  Window child;
  XTranslateCoordinates(xdisplay(), xid, DefaultRootWindow(xdisplay()), 0, 0, &geometry.x, &geometry.y, &child);
  return geometry;
}

// Where the window's outer frame is: a window manager places the frame it puts around the window
// where the window asks to be, and the window itself inside it, below the title bar. Without a
// manager the window is its own frame.
std::pair<int, int> frameOrigin(GtkWindow* window) {
  Window outer = GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window)));
  for (;;) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(xdisplay(), outer, &root, &parent, &children, &count)) break;
    if (children) XFree(children);
    if (parent == root || parent == 0) break;
    outer = parent;
  }
  XWindowAttributes attributes;
  XGetWindowAttributes(xdisplay(), outer, &attributes);
  return {attributes.x, attributes.y};
}

XSizeHints sizeHints(GtkWindow* window) {
  XSync(xdisplay(), False);
  XSizeHints hints{};
  long supplied = 0;
  XGetWMNormalHints(xdisplay(), GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))), &hints, &supplied);
  return hints;
}

// The window functions the window manager is told to offer (Motif hints, which GDK writes): 1 is
// "all", and any other bit set beside it is a function taken away; 16 is maximise.
long motifFunctions(GtkWindow* window) {
  XSync(xdisplay(), False);
  Atom hintsAtom = XInternAtom(xdisplay(), "_MOTIF_WM_HINTS", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(xdisplay(), GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(window))), hintsAtom, 0, 5, False,
                     AnyPropertyType, &type, &format, &count, &after, &data);
  long functions = data && count >= 2 ? reinterpret_cast<long*>(data)[1] : -1;
  if (data) XFree(data);
  return functions;
}

int screenWidth() { return DisplayWidth(xdisplay(), DefaultScreen(xdisplay())); }
int screenHeight() { return DisplayHeight(xdisplay(), DefaultScreen(xdisplay())); }

using WindowManagerChannel = ViewFixture;

TEST_F(WindowManagerChannel, FixesTheSizeAndCentresTheWindowAsTheClientSetsItUp) {
  const json size = {{"width", 520}, {"height", 841.1}};
  ASSERT_TRUE(call("window_manager", "ensureInitialized").ok());
  ASSERT_TRUE(call("window_manager", "waitUntilReadyToShow",
                   {{"size", size}, {"center", true}, {"title", "Orvane Connect"},
                    {"titleBarStyle", "normal"}, {"windowButtonVisibility", true}})
                  .ok());
  for (const char* method : {"setSize", "center", "setMinimumSize", "setMaximumSize"}) {
    ASSERT_TRUE(call("window_manager", method, size).ok()) << method;
  }
  ASSERT_TRUE(call("window_manager", "setMaximizable", {{"isMaximizable", false}}).ok());
  ASSERT_TRUE(call("window_manager", "setResizable", {{"isResizable", false}}).ok());
  ASSERT_TRUE(call("window_manager", "show").ok());
  ASSERT_TRUE(call("window_manager", "focus").ok());

  ASSERT_TRUE(async::pumpUntil([&] {
    XGeometry g = xGeometry(window);
    return g.width == 520 && g.height == 841;
  })) << "window is " << xGeometry(window).width << "x" << xGeometry(window).height;
  EXPECT_EQ(frameOrigin(window), std::pair((screenWidth() - 520) / 2, (screenHeight() - 841) / 2));
  EXPECT_STREQ(gtk_window_get_title(window), "Orvane Connect");

  XSizeHints hints = sizeHints(window);
  ASSERT_TRUE(hints.flags & PMinSize);
  ASSERT_TRUE(hints.flags & PMaxSize);
  EXPECT_EQ(hints.min_width, 520);
  EXPECT_EQ(hints.min_height, 841);
  EXPECT_EQ(hints.max_width, 520);
  EXPECT_EQ(hints.max_height, 841);
  EXPECT_FALSE(gtk_window_get_resizable(window));
  EXPECT_EQ(motifFunctions(window), 1 | 16);

  ASSERT_TRUE(call("window_manager", "setMaximizable", {{"isMaximizable", true}}).ok());
  EXPECT_EQ(motifFunctions(window), 1);
}

TEST_F(WindowManagerChannel, ReleasesTheLimitsForAResizeAndFixesTheNewSize) {
  const json first = {{"width", 400}, {"height", 647}};
  for (const char* method : {"setSize", "setMinimumSize", "setMaximumSize"}) {
    ASSERT_TRUE(call("window_manager", method, first).ok());
  }
  ASSERT_TRUE(call("window_manager", "setResizable", {{"isResizable", false}}).ok());

  // The order the client resizes in: release the limits, resize, fix them again, centre.
  const json second = {{"width", 460}, {"height", 744.05}};
  ASSERT_TRUE(call("window_manager", "setResizable", {{"isResizable", true}}).ok());
  ASSERT_TRUE(call("window_manager", "setMinimumSize", {{"width", 0}, {"height", 0}}).ok());
  ASSERT_TRUE(call("window_manager", "setMaximumSize", {{"width", -1}, {"height", -1}}).ok());
  XSizeHints released = sizeHints(window);
  EXPECT_FALSE(released.flags & PMaxSize);

  ASSERT_TRUE(call("window_manager", "setSize", second).ok());
  ASSERT_TRUE(call("window_manager", "setMinimumSize", second).ok());
  ASSERT_TRUE(call("window_manager", "setMaximumSize", second).ok());
  ASSERT_TRUE(call("window_manager", "setResizable", {{"isResizable", false}}).ok());
  ASSERT_TRUE(call("window_manager", "center").ok());
  ASSERT_TRUE(async::pumpUntil([&] {
    XGeometry g = xGeometry(window);
    return g.width == 460 && g.height == 744;
  }));
  EXPECT_TRUE(async::pumpUntil([&] {
    return frameOrigin(window) == std::pair((screenWidth() - 460) / 2, (screenHeight() - 744) / 2);
  }));
  XSizeHints hints = sizeHints(window);
  EXPECT_EQ(hints.max_width, 460);
  EXPECT_EQ(hints.max_height, 744);
}

// A smaller interface scale gives a smaller window: the limits of the larger size do not hold
// the window at it.
TEST_F(WindowManagerChannel, ASmallerSizeShrinksTheWindowAndItsLimits) {
  auto fix = [&](const json& size) {
    ASSERT_TRUE(call("window_manager", "setResizable", {{"isResizable", true}}).ok());
    ASSERT_TRUE(call("window_manager", "setMinimumSize", {{"width", 0}, {"height", 0}}).ok());
    ASSERT_TRUE(call("window_manager", "setMaximumSize", {{"width", -1}, {"height", -1}}).ok());
    for (const char* method : {"setSize", "setMinimumSize", "setMaximumSize"}) {
      ASSERT_TRUE(call("window_manager", method, size).ok()) << method;
    }
    ASSERT_TRUE(call("window_manager", "setResizable", {{"isResizable", false}}).ok());
    ASSERT_TRUE(call("window_manager", "center").ok());
  };
  ASSERT_TRUE(call("window_manager", "show").ok());
  fix({{"width", 520}, {"height", 841.1}});
  ASSERT_TRUE(async::pumpUntil([&] {
    XGeometry g = xGeometry(window);
    return g.width == 520 && g.height == 841;
  })) << "window is " << xGeometry(window).width << "x" << xGeometry(window).height;

  fix({{"width", 400}, {"height", 647}});
  EXPECT_TRUE(async::pumpUntil([&] {
    XGeometry g = xGeometry(window);
    return g.width == 400 && g.height == 647;
  })) << "window is " << xGeometry(window).width << "x" << xGeometry(window).height;
  XSizeHints hints = sizeHints(window);
  EXPECT_EQ(hints.min_width, 400);
  EXPECT_EQ(hints.min_height, 647);
  EXPECT_EQ(hints.max_width, 400);
  EXPECT_EQ(hints.max_height, 647);
}

// The window's size on the X server and as the toolkit last heard of it, its limits and where its
// frame is.
struct WindowState {
  int width = 0, height = 0;
  int seenWidth = 0, seenHeight = 0;
  int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
  std::pair<int, int> frame;

  bool operator==(const WindowState&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const WindowState& s) {
    return out << s.width << "x" << s.height << " (toolkit " << s.seenWidth << "x" << s.seenHeight << "), limits "
               << s.minWidth << "x" << s.minHeight << " to " << s.maxWidth << "x" << s.maxHeight << ", frame at "
               << s.frame.first << "," << s.frame.second;
  }
};

WindowState windowState(GtkWindow* window) {
  XGeometry geometry = xGeometry(window);
  XSizeHints hints = sizeHints(window);
  WindowState state{geometry.width, geometry.height};
  gtk_window_get_size(window, &state.seenWidth, &state.seenHeight);
  if (hints.flags & PMinSize) state.minWidth = hints.min_width, state.minHeight = hints.min_height;
  if (hints.flags & PMaxSize) state.maxWidth = hints.max_width, state.maxHeight = hints.max_height;
  state.frame = frameOrigin(window);
  return state;
}

// Fixed at that size and centred on the screen (which is all work area here).
WindowState fixedAndCentred(int width, int height) {
  return {width, height, width, height, width, height, width, height,
          {(screenWidth() - width) / 2, (screenHeight() - height) / 2}};
}

// Runs the main loop until the toolkit draws a frame, which it does not while it waits for the
// window manager's answer to a request of its own.
bool frameDrawn(GtkWindow* window) {
  auto drawn = std::make_shared<bool>(false);
  gtk_widget_add_tick_callback(
      GTK_WIDGET(window),
      [](GtkWidget*, GdkFrameClock*, gpointer flag) {
        *static_cast<std::shared_ptr<bool>*>(flag)->get() = true;
        return gboolean(G_SOURCE_REMOVE);
      },
      new std::shared_ptr<bool>(drawn), [](gpointer flag) { delete static_cast<std::shared_ptr<bool>*>(flag); });
  return async::pumpUntil([&] { return *drawn; });
}

// Every change of the interface scale, up and down, with the calls the client makes for it
// (applyDesktopWindowSize) all sent at once: the window ends at the new size, held there by limits
// of that size, and centred. The window starts fixed at the design size, like the launcher's, and
// the smallest scale (0.7) is below it. Under a window manager, which is held here until the
// toolkit has sent its resize, the answer to the centring's move comes after that resize.
TEST_F(WindowManagerChannel, TakesEachNewScaleSizeFixedAndCentred) {
  struct Scale {
    double width, height;  // the design size times the factor
    int shownWidth, shownHeight;
  };
  const Scale s100{400, 647, 400, 647}, s115{460, 744.05, 460, 744}, s130{520, 841.1, 520, 841},
      s70{280, 452.9, 280, 453};
  const std::vector<Scale> steps = {s130, s115, s100, s70, s130, s100, s115, s130, s115, s100};

  gtk_window_set_resizable(window, FALSE);
  ASSERT_TRUE(call("window_manager", "show").ok());
  engine::MethodChannel methods(*messenger, "window_manager");
  for (size_t i = 0; i < steps.size(); ++i) {
    const Scale& scale = steps[i];
    const json size = {{"width", scale.width}, {"height", scale.height}};
    const std::vector<std::pair<const char*, json>> calls = {
        {"setResizable", {{"isResizable", true}}},
        {"setMinimumSize", {{"width", 0}, {"height", 0}}},
        {"setMaximumSize", {{"width", -1}, {"height", -1}}},
        {"setSize", size},
        {"setMinimumSize", size},
        {"setMaximumSize", size},
        {"setResizable", {{"isResizable", false}}},
        {"center", nullptr},
    };
    ASSERT_TRUE(frameDrawn(window)) << "step " << i << ": the last change is still unanswered";
    // While the server serves this program alone, the window manager can answer nothing.
    gdk_x11_display_grab(gdk_display_get_default());
    auto answers = std::make_shared<std::vector<engine::MethodResponse>>();
    for (const auto& [method, args] : calls) {
      methods.invokeMethod(method, args, [answers](engine::MethodResponse r) { answers->push_back(r); });
    }
    const bool sent = async::pumpUntil([&] {
      XSizeHints hints = sizeHints(window);
      return answers->size() == calls.size() && (hints.flags & PMaxSize) && hints.max_width == scale.shownWidth &&
             hints.max_height == scale.shownHeight;
    });
    gdk_x11_display_ungrab(gdk_display_get_default());
    ASSERT_TRUE(sent) << "step " << i << ": the toolkit did not send the new limits: " << windowState(window);
    for (const auto& answer : *answers) ASSERT_TRUE(answer.ok()) << answer.describe();

    const WindowState wanted = fixedAndCentred(scale.shownWidth, scale.shownHeight);
    ASSERT_TRUE(async::pumpUntil([&] { return windowState(window) == wanted; }))
        << "step " << i << ": wanted " << wanted << "\n  the window is " << windowState(window);
  }
}

TEST_F(WindowManagerChannel, ReportsCloseAndKeepsTheWindowWhileCloseIsPrevented) {
  engine::MethodChannel events(*messenger, "window_manager/events");
  std::vector<json> seen;
  events.setMethodCallHandler([&](const engine::MethodCall& call, engine::MethodResult result) {
    seen.push_back({{"method", call.method}, {"args", call.args}});
    result.success();
  });

  ASSERT_TRUE(call("window_manager", "setPreventClose", {{"isPreventClose", true}}).ok());
  gtk_window_close(window);
  ASSERT_TRUE(async::pumpUntil([&] { return !seen.empty(); }));
  EXPECT_EQ(seen[0], json({{"method", "onEvent"}, {"args", {{"eventName", "close"}}}}));
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));

  ASSERT_TRUE(call("window_manager", "setPreventClose", {{"isPreventClose", false}}).ok());
  gtk_window_close(window);
  EXPECT_TRUE(async::pumpUntil([&] { return window == nullptr; }));
}

TEST_F(WindowManagerChannel, HidesShowsAndDestroysTheWindow) {
  ASSERT_TRUE(call("window_manager", "hide").ok());
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(window)));
  ASSERT_TRUE(call("window_manager", "show").ok());
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(window)));
  ASSERT_TRUE(call("window_manager", "destroy").ok());
  EXPECT_TRUE(async::pumpUntil([&] { return window == nullptr; }));
}

TEST_F(WindowManagerChannel, RefusesCallsWithoutTheirArguments) {
  EXPECT_EQ(call("window_manager", "setSize", {{"width", 10}}).code, "invalid_argument");
  EXPECT_EQ(call("window_manager", "setResizable", {{"isResizable", "no"}}).code, "invalid_argument");
  EXPECT_EQ(call("window_manager", "startDragging").kind, engine::MethodResponse::Kind::notImplemented);
}

using ScreenRetrieverChannel = ViewFixture;

TEST_F(ScreenRetrieverChannel, DescribesTheScreenAsTheXServerHasIt) {
  auto primary = call("screen_retriever", "getPrimaryDisplay");
  ASSERT_TRUE(primary.ok()) << primary.describe();
  const json screenSize = {{"width", screenWidth()}, {"height", screenHeight()}};
  EXPECT_EQ(primary.result["size"], screenSize);
  // Xvfb has no panels: the whole screen is free.
  EXPECT_EQ(primary.result["visibleSize"], screenSize);
  EXPECT_EQ(primary.result["visiblePosition"], json({{"dx", 0}, {"dy", 0}}));

  auto all = call("screen_retriever", "getAllDisplays");
  ASSERT_TRUE(all.ok());
  ASSERT_EQ(all.result["displays"].size(), 1u);
  EXPECT_EQ(all.result["displays"][0], primary.result);

  Window root, child;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned int mask = 0;
  XQueryPointer(xdisplay(), DefaultRootWindow(xdisplay()), &root, &child, &rootX, &rootY, &x, &y, &mask);
  auto pointer = call("screen_retriever", "getCursorScreenPoint");
  ASSERT_TRUE(pointer.ok());
  EXPECT_EQ(pointer.result, json({{"dx", rootX}, {"dy", rootY}}));
}

using UrlLauncherChannel = ViewFixture;

TEST_F(UrlLauncherChannel, RefusesEverythingButWebLinks) {
  struct Case {
    json args;
    std::string code;
  };
  const std::vector<Case> cases = {
      {{{"url", "file:///etc/passwd"}}, "unsupported_scheme"},
      {{{"url", "FILE:///etc/passwd"}}, "unsupported_scheme"},
      {{{"url", "javascript:alert(1)"}}, "unsupported_scheme"},
      {{{"url", "x-scheme-handler:run"}}, "unsupported_scheme"},
      {{{"url", "https://"}}, "invalid_url"},
      {{{"url", "not a link"}}, "invalid_url"},
      {{{"link", "https://example.com/"}}, "invalid_argument"},
  };
  for (const auto& c : cases) {
    auto response = call("url_launcher", "launch", c.args);
    EXPECT_EQ(response.kind, engine::MethodResponse::Kind::error) << c.args.dump();
    EXPECT_EQ(response.code, c.code) << c.args.dump();
  }
  auto can = call("url_launcher", "canLaunch", {{"url", "file:///etc/passwd"}});
  ASSERT_TRUE(can.ok());
  EXPECT_EQ(can.result, false);
}

// The desktop's default browser is a script of ours here, registered the way desktops do it.
TEST_F(UrlLauncherChannel, HandsAWebLinkWholeToTheDefaultBrowser) {
  namespace fs = std::filesystem;
  std::string dir = test_env::freshDir("browser");
  std::string received = dir + "/received";
  std::string script = dir + "/browser";
  std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << received << "'\n";
  fs::permissions(script, fs::perms::owner_all);
  std::string applications = std::string(g_get_user_data_dir()) + "/applications";
  fs::create_directories(applications);
  std::ofstream(applications + "/test-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << script
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(std::string(g_get_user_config_dir()) + "/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\n"
         "x-scheme-handler/https=test-browser.desktop\n";

  const std::string url = "https://example.com/a?b=1&c=$(touch%20x);d";
  auto can = call("url_launcher", "canLaunch", {{"url", url}});
  ASSERT_TRUE(can.ok());
  EXPECT_EQ(can.result, true);
  auto launched = call("url_launcher", "launch", {{"url", url}});
  ASSERT_TRUE(launched.ok()) << launched.describe();
  ASSERT_TRUE(async::pumpUntil([&] { return fs::exists(received) && fs::file_size(received) > 0; }));
  std::ifstream in(received);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got, url);
}

using SystemTrayChannel = ViewFixture;

TEST_F(SystemTrayChannel, IsThereButImplementsNothing) {
  for (const char* method : {"setIcon", "setContextMenu", "destroy"}) {
    EXPECT_EQ(call("system_tray", method).kind, engine::MethodResponse::Kind::notImplemented) << method;
  }
}

}  // namespace

namespace {

using ScreenshotHelper = launcher_test::ViewFixture;

// The test client paints its screen green; both ways of taking a picture must show it.
TEST_F(ScreenshotHelper, SavesWhatTheWindowDrawsAndWhatTheScreenShows) {
  const std::array<int, 3> green = {0, 128, 64};
  auto near = [&](std::array<int, 3> rgb) {
    for (int i = 0; i < 3; ++i) {
      if (std::abs(rgb[i] - green[i]) > 2) return false;
    }
    return true;
  };
  std::string dir = test_env::freshDir("shots");
  test_gui::saveWidgetPng(GTK_WIDGET(window), dir + "/drawn.png");
  EXPECT_TRUE(near(test_gui::middlePixel(dir + "/drawn.png")));
  // Each look writes a whole picture, which takes longer than the loop's wake-up period in the
  // sanitizer build: the window must still get painted meanwhile.
  EXPECT_TRUE(async::pumpUntil([&] {
    test_gui::saveWindowPng(gtk_widget_get_window(GTK_WIDGET(window)), dir + "/shown.png");
    return near(test_gui::middlePixel(dir + "/shown.png"));
  }));
  EXPECT_THROW(test_gui::saveWidgetPng(GTK_WIDGET(window), "/nonexistent/dir/x.png"), std::runtime_error);
}

}  // namespace
