// The debug-log page's refresh with the ring full (500 records): the page redrawn and laid out
// in its window, after `new` records were logged since the last refresh (the ring dropping as
// many of the oldest). Wall time, since most of the work is the toolkit's.
//
//   scripts/with-x-server build/bench/gui/bench_log_page
#include <gtkmm/window.h>

#include "client/screens/settings/log_page.h"
#include "client/services/log_buffer.h"
#include "client/services/toast_center.h"
#include "gui_bench.h"

namespace {

using gui_bench::pump;

client::LogBuffer& ring() {
  static client::LogBuffer log;
  return log;
}

void logMany(int count) {
  static int serial = 0;
  for (int i = 0; i < count; ++i) {
    ++serial;
    const auto level = static_cast<client::LogLevel>(serial % 4);
    std::string message = "[Bench] record " + std::to_string(serial);
    // Now and then a long one that wraps, as real records do.
    if (serial % 7 == 0) message += ": " + std::string(180, 'x');
    ring().add(level, message);
  }
}

void BM_LogPageRefresh(benchmark::State& state) {
  const int fresh = static_cast<int>(state.range(0));
  ring().clear();
  logMany(client::LogBuffer::kCapacity);
  Gtk::Window window;
  window.set_default_size(400, 647);
  client::ToastCenter toasts;
  client::LogPage page([](const std::string& key) { return key; }, client::Toasts(toasts), ring());
  window.add(page.widget());
  window.show_all();
  pump();
  gtk_container_check_resize(GTK_CONTAINER(window.gobj()));
  pump();
  for (auto _ : state) {
    state.PauseTiming();
    logMany(fresh);
    state.ResumeTiming();
    page.refresh();
    gtk_container_check_resize(GTK_CONTAINER(window.gobj()));
    pump();
  }
  window.remove();
}
BENCHMARK(BM_LogPageRefresh)->ArgName("new")->Arg(1)->Arg(100)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return gui_bench::run(argc, argv); }
