// The routing-rules page opened over a long stored list: from the page's creation to its first
// picture in the window (the list read, its rows built, laid out and drawn), and the memory the
// open page holds. Wall time, since most of the work is the toolkit's.
//
//   scripts/with-x-server build/bench/gui/bench_routing_rules_page
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <cairomm/context.h>
#include <cairomm/surface.h>
#include <gtkmm/window.h>

#include "client/controllers/settings/settings_engine.h"
#include "client/screens/settings/routing_rules_page.h"
#include "client/services/singbox/routing_rule_store.h"
#include "client/services/toast_center.h"
#include "gui_bench.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"

namespace {

using gui_bench::pump;

void BM_RoutingRulesPageOpen(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string dir = std::filesystem::temp_directory_path() / ("bench-rules-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  prefs::Store prefs(dir + "/preferences.json");
  std::vector<client::RoutingRule> rules;
  for (int i = 0; i < count; ++i) {
    rules.push_back({"domain_suffix", "site" + std::to_string(i) + ".example", i % 3 ? "" : "rule " + std::to_string(i),
                     i % 2 ? "direct" : "proxy", i % 5 != 0});
  }
  async::blockOn(client::RoutingRuleStore::save(prefs, rules));
  client::SingboxService core(prefs);
  client::SingboxSettingsEngine engine(core);
  client::ToastCenter toasts;
  Gtk::Window window;
  window.set_default_size(400, 647);
  window.show();
  pump();
  double heldMiB = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto page = std::make_unique<client::RoutingRulesPage>([](const std::string& key) { return key; },
                                                           client::Toasts(toasts), engine, prefs);
    window.add(page->widget());
    while (page->model().loading()) g_main_context_iteration(nullptr, TRUE);
    gtk_container_check_resize(GTK_CONTAINER(window.gobj()));
    pump();
    // The picture itself, drawn whole.
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, window.get_allocated_width(),
                                               window.get_allocated_height());
    auto cr = Cairo::Context::create(surface);
    gtk_widget_draw(GTK_WIDGET(window.gobj()), cr->cobj());
    heldMiB = double(mallinfo2().uordblks - before) / (1 << 20);
    state.PauseTiming();
    window.remove();
    page.reset();
    pump();
    state.ResumeTiming();
  }
  state.counters["held_heap_MiB"] = heldMiB;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_RoutingRulesPageOpen)->ArgName("rules")->Arg(50)->Arg(5002)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return gui_bench::run(argc, argv); }
