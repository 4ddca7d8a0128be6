// The baseline of the start-up and memory rows: a gtkmm window of the client's size with one
// label, shown at once.
#include <gtkmm/application.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

int main(int argc, char** argv) {
  auto app = Gtk::Application::create("org.example.bench.bare", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  window.set_default_size(400, 647);
  window.set_resizable(false);
  Gtk::Label label("Hello");
  window.add(label);
  label.show();
  return app->run(window, argc, argv);
}
