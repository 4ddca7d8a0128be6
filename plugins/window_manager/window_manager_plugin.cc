// Channel "window_manager": the client's hold on the program's one window. Sizes are logical
// pixels (real numbers, rounded to whole pixels).
//   ensureInitialized; waitUntilReadyToShow {"size": {"width", "height"}, "center", "title",
//   "titleBarStyle", "windowButtonVisibility"}; setSize / setMinimumSize / setMaximumSize
//   {"width", "height"} (a negative maximum means no limit); setResizable {"isResizable"};
//   setMaximizable {"isMaximizable"}; setPreventClose {"isPreventClose"}; center; show; focus;
//   hide; destroy.
// Events go the other way on "window_manager/events": onEvent {"eventName": "close"} when the
// user asks to close the window; with close prevention on, the window then stays.
#include "plugins/window_manager/window_manager_plugin.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "engine/method_args.h"
#include "engine/method_channel.h"

namespace {

using json = nlohmann::json;

struct Size {
  int width = 0;
  int height = 0;
};

std::optional<Size> sizeArg(const json& args) {
  auto width = engine::numberArg(args, "width");
  auto height = engine::numberArg(args, "height");
  if (!width || !height || !std::isfinite(*width) || !std::isfinite(*height)) return std::nullopt;
  auto whole = [](double value) { return static_cast<int>(std::lround(std::fmin(value, 1e6))); };
  return Size{whole(*width), whole(*height)};
}

gboolean destroyLater(gpointer window) {
  gtk_widget_destroy(GTK_WIDGET(window));
  return G_SOURCE_REMOVE;
}

class WindowManagerPlugin {
 public:
  WindowManagerPlugin(EnginePluginRegistrar* registrar)
      : _view(engine_plugin_registrar_get_view(registrar)),
        _channel(*engine_plugin_registrar_get_messenger(registrar), "window_manager"),
        _events(*engine_plugin_registrar_get_messenger(registrar), "window_manager/events") {
    g_object_add_weak_pointer(G_OBJECT(_view), reinterpret_cast<gpointer*>(&_view));
    _channel.setMethodCallHandler(
        [this](const engine::MethodCall& call, engine::MethodResult result) { handle(call, result); });
    attach();
  }

  ~WindowManagerPlugin() {
    detach();
    if (_view) g_object_remove_weak_pointer(G_OBJECT(_view), reinterpret_cast<gpointer*>(&_view));
  }

  WindowManagerPlugin(const WindowManagerPlugin&) = delete;
  WindowManagerPlugin& operator=(const WindowManagerPlugin&) = delete;

 private:
  GtkWindow* window() const {
    if (!_view) return nullptr;
    GtkWidget* toplevel = gtk_widget_get_toplevel(_view);
    return GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  }

  // Watches the window for close requests and keeps the maximise button rule applied.
  void attach() {
    GtkWindow* current = window();
    if (!current || current == _window) return;
    detach();
    _window = current;
    g_object_add_weak_pointer(G_OBJECT(_window), reinterpret_cast<gpointer*>(&_window));
    _deleteHandler = g_signal_connect(_window, "delete-event", G_CALLBACK(onDelete), this);
    _realizeHandler = g_signal_connect_swapped(_window, "realize", G_CALLBACK(onRealize), this);
    _stateHandler = g_signal_connect(_window, "window-state-event", G_CALLBACK(onState), this);
  }

  void detach() {
    if (!_window) return;
    g_signal_handler_disconnect(_window, _deleteHandler);
    g_signal_handler_disconnect(_window, _realizeHandler);
    g_signal_handler_disconnect(_window, _stateHandler);
    g_object_remove_weak_pointer(G_OBJECT(_window), reinterpret_cast<gpointer*>(&_window));
    _window = nullptr;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    self->_events.invokeMethod("onEvent", json{{"eventName", "close"}});
    return self->_preventClose ? TRUE : FALSE;
  }

  static void onRealize(gpointer data) { static_cast<WindowManagerPlugin*>(data)->applyFunctions(); }

  static gboolean onState(GtkWidget* widget, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<WindowManagerPlugin*>(data);
    // A window manager that ignores the missing maximise function still cannot keep it maximised.
    if (!self->_maximizable && (event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED) &&
        (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED)) {
      gtk_window_unmaximize(GTK_WINDOW(widget));
    }
    return FALSE;
  }

  void applyFunctions() {
    GtkWindow* win = window();
    GdkWindow* gdkWindow = win ? gtk_widget_get_window(GTK_WIDGET(win)) : nullptr;
    if (!gdkWindow) return;
    // With GDK_FUNC_ALL set, the functions listed beside it are the ones taken away.
    gdk_window_set_functions(gdkWindow, _maximizable ? GDK_FUNC_ALL
                                                     : static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
  }

  void applyLimits(GtkWindow* win) {
    GdkGeometry geometry{};
    int mask = 0;
    if (_minimum) {
      geometry.min_width = _minimum->width;
      geometry.min_height = _minimum->height;
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (_maximum) {
      geometry.max_width = _maximum->width;
      geometry.max_height = _maximum->height;
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(win, nullptr, &geometry, static_cast<GdkWindowHints>(mask));
  }

  void resize(GtkWindow* win, Size size) {
    _requested = size;
    // The size asked for and our limits alone fix the window. For a window that is not
    // resizable GTK writes limits of at least its default size and of the size it last heard of;
    // under a window manager that can be the answer to the centring's move (a request GTK does
    // not count) arriving after this resize went out, and the window then kept its old size with
    // limits to match. Without a default size GTK keeps to ours.
    gtk_window_set_default_size(win, -1, -1);
    gtk_window_resize(win, std::max(size.width, 1), std::max(size.height, 1));
  }

  Size currentSize(GtkWindow* win) const {
    if (_requested) return *_requested;
    Size size;
    gtk_window_get_size(win, &size.width, &size.height);
    return size;
  }

  // The middle of the visible area of the display under the pointer, or of the primary display.
  void center(GtkWindow* win) {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
    GdkMonitor* monitor = nullptr;
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
      int x = 0;
      int y = 0;
      gdk_device_get_position(pointer, nullptr, &x, &y);
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n && !monitor; ++i) {
        GdkRectangle geometry;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
        if (x >= geometry.x && x < geometry.x + geometry.width && y >= geometry.y &&
            y < geometry.y + geometry.height) {
          monitor = gdk_display_get_monitor(display, i);
        }
      }
    }
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    Size size = currentSize(win);
    gtk_window_move(win, area.x + (area.width - size.width) / 2, area.y + (area.height - size.height) / 2);
  }

  void readyToShow(GtkWindow* win, const json& args) {
    GdkWindow* gdkWindow = gtk_widget_get_window(GTK_WIDGET(win));
    GdkWindowState state = gdkWindow ? gdk_window_get_state(gdkWindow) : GdkWindowState{};
    if (state & GDK_WINDOW_STATE_FULLSCREEN) gtk_window_unfullscreen(win);
    if (state & GDK_WINDOW_STATE_MAXIMIZED) gtk_window_unmaximize(win);
    if (state & GDK_WINDOW_STATE_ICONIFIED) gtk_window_deiconify(win);
    if (const json* size = engine::argField(args, "size")) {
      if (auto parsed = sizeArg(*size)) resize(win, *parsed);
    }
    if (auto title = engine::stringArg(args, "title")) {
      gtk_window_set_title(win, title->c_str());
      if (GtkWidget* bar = gtk_window_get_titlebar(win); GTK_IS_HEADER_BAR(bar)) {
        gtk_header_bar_set_title(GTK_HEADER_BAR(bar), title->c_str());
      }
    }
    if (auto buttons = engine::boolArg(args, "windowButtonVisibility")) {
      if (GtkWidget* bar = gtk_window_get_titlebar(win); GTK_IS_HEADER_BAR(bar)) {
        gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), *buttons);
      }
    }
    if (engine::boolArg(args, "center").value_or(false)) center(win);
  }

  void handle(const engine::MethodCall& call, const engine::MethodResult& result) {
    attach();
    GtkWindow* win = window();
    if (!win) {
      result.error("no_window", "the view is not in a window");
      return;
    }
    const std::string& method = call.method;
    if (method == "ensureInitialized") {
    } else if (method == "waitUntilReadyToShow") {
      readyToShow(win, call.args);
    } else if (method == "setSize" || method == "setMinimumSize" || method == "setMaximumSize") {
      auto size = sizeArg(call.args);
      if (!size) {
        result.error("invalid_argument", "width and height are required");
        return;
      }
      if (method == "setSize") {
        resize(win, *size);
      } else if (method == "setMinimumSize") {
        _minimum = size->width > 0 || size->height > 0 ? std::optional<Size>(*size) : std::nullopt;
        applyLimits(win);
      } else {
        _maximum = size->width >= 0 && size->height >= 0 ? std::optional<Size>(*size) : std::nullopt;
        applyLimits(win);
      }
    } else if (method == "setResizable" || method == "setMaximizable" || method == "setPreventClose") {
      const char* key = method == "setResizable"     ? "isResizable"
                        : method == "setMaximizable" ? "isMaximizable"
                                                     : "isPreventClose";
      auto flag = engine::boolArg(call.args, key);
      if (!flag) {
        result.error("invalid_argument", std::string(key) + " is required");
        return;
      }
      if (method == "setResizable") {
        gtk_window_set_resizable(win, *flag);
      } else if (method == "setMaximizable") {
        _maximizable = *flag;
        applyFunctions();
      } else {
        _preventClose = *flag;
      }
    } else if (method == "center") {
      center(win);
    } else if (method == "show") {
      gtk_widget_show(GTK_WIDGET(win));
    } else if (method == "focus") {
      gtk_window_present(win);
    } else if (method == "hide") {
      gtk_widget_hide(GTK_WIDGET(win));
    } else if (method == "destroy") {
      // Not from inside this handler: destroying the window destroys the view and this plug-in.
      g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, destroyLater, g_object_ref(win), g_object_unref);
    } else {
      result.notImplemented();
      return;
    }
    result.success(true);
  }

  GtkWidget* _view;
  GtkWindow* _window = nullptr;
  gulong _deleteHandler = 0;
  gulong _realizeHandler = 0;
  gulong _stateHandler = 0;
  engine::MethodChannel _channel;
  engine::MethodChannel _events;
  std::optional<Size> _minimum;
  std::optional<Size> _maximum;
  std::optional<Size> _requested;
  bool _maximizable = true;
  bool _preventClose = false;
};

}  // namespace

void window_manager_plugin_register_with_registrar(EnginePluginRegistrar* registrar) {
  engine::adoptPlugin(registrar, std::make_unique<WindowManagerPlugin>(registrar));
}
