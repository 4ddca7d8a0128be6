// A stand-in for the client library, for the launcher's tests: it records what the engine gave
// it and what it saw into the file named by TEST_CLIENT_REPORT (one JSON object a line), draws
// a first screen of one colour, and then runs the steps of TEST_CLIENT_SCRIPT (a JSON array):
//   {"channel", "method", "args"}  a method call; its answer is recorded
//   {"waitForFile": path}          waits until the file exists
//   {"waitForVariable": name}      waits until the environment variable is set, and records it
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "engine/client_entry.h"
#include "engine/method_channel.h"

namespace {

using json = nlohmann::json;

// The state shared by the GTK and timer callbacks, which reach it through g_client. The host is
// handed in by the engine and not owned here. `nextStep` is the index of the step to run next.
struct TestClient {
  engine::ClientHost* host = nullptr;
  GtkWidget* toplevel = nullptr;
  std::unique_ptr<engine::MethodChannel> events;
  json script = json::array();
  size_t nextStep = 0;
  bool readyCalled = false;
  bool drawn = false;
};

// Set at the start of engine_client_main, before any callback is connected, and kept until the
// process ends. The callbacks use it without a null check.
TestClient* g_client = nullptr;

// Opens, appends and closes for each event, so the test process can read a line as soon as it is
// written and nothing is lost when the program ends abruptly. dump() without an indent stays on
// one line. With no path set, events are dropped.
void report(json event) {
  const char* path = std::getenv("TEST_CLIENT_REPORT");
  if (!path || !*path) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fputs((event.dump() + "\n").c_str(), file);
    std::fclose(file);
  }
}

bool mapped() { return g_client->toplevel && gtk_widget_get_mapped(g_client->toplevel); }

void runNextStep();

// Called every 20 ms until the file exists. The next step is started before this source is
// removed, and the path is freed by the source's destroy function, not here.
gboolean pollFile(gpointer data) {
  auto* path = static_cast<std::string*>(data);
  if (!g_file_test(path->c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
  runNextStep();
  return G_SOURCE_REMOVE;
}

// Reads this process's own environment, so it notices a variable that the launcher sets after the
// client has started.
gboolean pollVariable(gpointer data) {
  auto* name = static_cast<std::string*>(data);
  const char* value = std::getenv(name->c_str());
  if (!value) return G_SOURCE_CONTINUE;
  report({{"event", "variable"}, {"name", *name}, {"value", value}});
  runNextStep();
  return G_SOURCE_REMOVE;
}

// Runs one step and returns. What finishes a step calls this again: a poll that succeeded or the
// answer to a method call. Steps therefore never overlap, and the main loop keeps running between
// them.
void runNextStep() {
  if (g_client->nextStep >= g_client->script.size()) {
    report({{"event", "scriptDone"}});
    return;
  }
  // The step is copied and the index moved on before anything starts, so an answer that arrives
  // during the call already finds the following step.
  const json step = g_client->script[g_client->nextStep++];
  if (step.contains("waitForFile")) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, pollFile, new std::string(step["waitForFile"].get<std::string>()),
                       [](gpointer data) { delete static_cast<std::string*>(data); });
    return;
  }
  if (step.contains("waitForVariable")) {
    g_timeout_add_full(G_PRIORITY_DEFAULT, 20, pollVariable, new std::string(step["waitForVariable"].get<std::string>()),
                       [](gpointer data) { delete static_cast<std::string*>(data); });
    return;
  }
  // The answer arrives later, so its callback holds a share of the channel and keeps it alive
  // until then.
  auto channel = std::make_shared<engine::MethodChannel>(*g_client->host->messenger, step.value("channel", ""));
  std::string method = step.value("method", "");
  channel->invokeMethod(method, step.value("args", json()), [channel, method](engine::MethodResponse response) {
    report({{"event", "reply"}, {"channel", channel->name()}, {"method", method}, {"response", response.toJson()}});
    runNextStep();
  });
}

// The check also fails for a null widget, so a window without a title bar gives null as well.
json titleBar(GtkWindow* window) {
  GtkWidget* bar = gtk_window_get_titlebar(window);
  if (!GTK_IS_HEADER_BAR(bar)) return nullptr;
  const char* title = gtk_header_bar_get_title(GTK_HEADER_BAR(bar));
  return {{"title", title ? title : ""},
          {"closeButton", static_cast<bool>(gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(bar)))},
          {"visible", static_cast<bool>(gtk_widget_get_visible(bar))}};
}

// Reports the window once it is mapped and starts the script, so no step runs before the window is
// shown. Returning FALSE lets other handlers see the event too.
gboolean onMap(GtkWidget* widget, GdkEvent*, gpointer) {
  const char* title = gtk_window_get_title(GTK_WINDOW(widget));
  report({{"event", "shown"},
          {"title", title ? json(title) : json()},
          {"headerBar", titleBar(GTK_WINDOW(widget))},
          {"xid", static_cast<unsigned long>(GDK_WINDOW_XID(gtk_widget_get_window(widget)))},
          {"pid", static_cast<long>(getpid())},
          {"readyCalledBefore", g_client->readyCalled}});
  runNextStep();
  return FALSE;
}

// Whether the program has started its OpenGL probe: a child that runs this very program.
bool probeStarted() {
  const std::string self = std::to_string(getpid());
  // The kernel lists children per thread. The main thread's id equals the process id, so this
  // finds the children started from the main thread.
  std::ifstream children("/proc/" + self + "/task/" + self + "/children");
  long child = 0;
  while (children >> child) {
    std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
    std::string argv0;
    // Arguments in cmdline are separated by zero bytes, so reading up to the first one gives
    // argv[0]. A child that has gone meanwhile gives an empty string and doesn't match.
    std::getline(cmdline, argv0, '\0');
    if (argv0 == "/proc/self/exe") return true;
  }
  return false;
}

gboolean onDraw(GtkWidget* widget, cairo_t* cr, gpointer) {
  // Only the first draw is reported, with the state at that moment. Painting happens on each draw.
  if (!g_client->drawn) {
    g_client->drawn = true;
    report({{"event", "drawn"},
            {"mapped", mapped()},
            {"readyCalledBefore", g_client->readyCalled},
            {"probeStarted", probeStarted()}});
  }
  cairo_set_source_rgb(cr, 0.0, 0.5, 0.25);
  cairo_paint(cr);
  return FALSE;
}

// Runs once. The flag is set before firstFrameReady(), because that call may show the window, and
// the "shown" and "drawn" reports must then see it as true.
gboolean callReady(gpointer) {
  report({{"event", "ready"}, {"mapped", mapped()}});
  g_client->readyCalled = true;
  g_client->host->firstFrameReady();
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" void engine_client_main(engine::ClientHost* host) {
  g_client = new TestClient();
  g_client->host = host;
  g_client->toplevel = gtk_widget_get_toplevel(host->root);
  if (const char* script = std::getenv("TEST_CLIENT_SCRIPT")) {
    // With exceptions turned off, text that is not valid JSON gives a discarded value, which is
    // not an array. The script then stays empty.
    json parsed = json::parse(script, nullptr, false);
    if (parsed.is_array()) g_client->script = parsed;
  }
  const char* variable = std::getenv("ENGINE_RENDERER");
  // Reported before any widget is added, so it records what the launcher had set up on entry. An
  // unset variable becomes null, an empty one "".
  report({{"event", "entry"},
          {"arguments", host->arguments},
          {"renderer", host->renderer},
          {"rendererVariable", variable ? json(variable) : json()},
          {"mapped", mapped()}});

  g_client->events = std::make_unique<engine::MethodChannel>(*host->messenger, "window_manager/events");
  g_client->events->setMethodCallHandler([](const engine::MethodCall& call, engine::MethodResult result) {
    report({{"event", "windowEvent"}, {"method", call.method}, {"args", call.args}});
    result.success();
  });

  GtkWidget* area = gtk_drawing_area_new();
  g_signal_connect(area, "draw", G_CALLBACK(onDraw), nullptr);
  gtk_widget_show(area);
  gtk_container_add(GTK_CONTAINER(host->root), area);
  if (GTK_IS_WINDOW(g_client->toplevel)) {
    // GTK delivers map-event only to widgets that asked for structure events. The handler is
    // connected before callReady can run, so the showing that follows it is not missed.
    gtk_widget_add_events(g_client->toplevel, GDK_STRUCTURE_MASK);
    g_signal_connect(g_client->toplevel, "map-event", G_CALLBACK(onMap), nullptr);
  }
  // A little later, so that a window shown too early would be caught mapped before it.
  g_timeout_add(100, callReady, nullptr);
}
