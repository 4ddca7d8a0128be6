// Channel "screen_retriever": the displays as GDK sees them, in logical pixels.
//   getPrimaryDisplay -> display; getAllDisplays -> {"displays": [display...]};
//   getCursorScreenPoint -> {"dx", "dy"}.
// A display: {"id", "name", "size", "position", "visibleSize", "visiblePosition", "scaleFactor"};
// the visible area is what panels and docks leave free.
#include "plugins/screen_retriever/screen_retriever_linux_plugin.h"

#include <memory>
#include <string>

#include "engine/method_channel.h"

namespace {

using json = nlohmann::json;

// Shared by getPrimaryDisplay and getAllDisplays, so a monitor is described alike in both answers.
// The id is the monitor's current index, which can change when monitors are plugged in or removed.
json displayJson(GdkDisplay* display, GdkMonitor* monitor) {
  GdkRectangle geometry;
  GdkRectangle workarea;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &workarea);
  // The index is found by comparing pointers: the monitor that GDK lists at 2 gets the id "2".
  // Without a match it stays 0.
  int index = 0;
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    if (gdk_display_get_monitor(display, i) == monitor) index = i;
  }
  // GDK may not know the model and then returns null, which must not be made into a JSON string;
  // the name is empty instead.
  const char* model = gdk_monitor_get_model(monitor);
  return json{{"id", std::to_string(index)},
              {"name", model ? model : ""},
              {"size", {{"width", geometry.width}, {"height", geometry.height}}},
              {"position", {{"dx", geometry.x}, {"dy", geometry.y}}},
              {"visibleSize", {{"width", workarea.width}, {"height", workarea.height}}},
              {"visiblePosition", {{"dx", workarea.x}, {"dy", workarea.y}}},
              {"scaleFactor", gdk_monitor_get_scale_factor(monitor)}};
}

// Not every GDK backend names a primary monitor, so the first one stands in. The result is null
// only when the display has no monitors.
GdkMonitor* primaryMonitor(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

// Keeps no state besides the channel: handle is static and answers before it returns, from what
// GDK reports at that moment.
class ScreenRetrieverPlugin {
 public:
  explicit ScreenRetrieverPlugin(engine::Messenger& messenger) : _channel(messenger, "screen_retriever") {
    _channel.setMethodCallHandler(
        [](const engine::MethodCall& call, engine::MethodResult result) { handle(call, result); });
  }

 private:
  static void handle(const engine::MethodCall& call, const engine::MethodResult& result) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) {
      result.error("no_display", "no display is open");
      return;
    }
    if (call.method == "getPrimaryDisplay") {
      GdkMonitor* monitor = primaryMonitor(display);
      if (!monitor) {
        result.error("no_display", "the display has no monitor");
        return;
      }
      result.success(displayJson(display, monitor));
    } else if (call.method == "getAllDisplays") {
      json displays = json::array();
      // The entries follow GDK's index order, so the one at position i has the id i. Without
      // monitors the list is empty, where getPrimaryDisplay answers with an error.
      for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        displays.push_back(displayJson(display, gdk_display_get_monitor(display, i)));
      }
      result.success(json{{"displays", displays}});
    } else if (call.method == "getCursorScreenPoint") {
      GdkSeat* seat = gdk_display_get_default_seat(display);
      // A display without a seat and a seat without a pointer both end in the same error.
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      if (!pointer) {
        result.error("no_pointer", "the display has no pointer");
        return;
      }
      int x = 0;
      int y = 0;
      // The position is in the same desktop-wide coordinates as the monitors' geometry: dx 2000
      // lies on a monitor at dx 1920 with width 1920, 80 pixels from its left edge.
      gdk_device_get_position(pointer, nullptr, &x, &y);
      result.success(json{{"dx", x}, {"dy", y}});
    } else {
      result.notImplemented();
    }
  }

  engine::MethodChannel _channel;
};

}  // namespace

// The plug-in is handed over as a unique_ptr, so nothing here has to free it.
void screen_retriever_linux_plugin_register_with_registrar(EnginePluginRegistrar* registrar) {
  auto* messenger = engine_plugin_registrar_get_messenger(registrar);
  engine::adoptPlugin(registrar, std::make_unique<ScreenRetrieverPlugin>(*messenger));
}
