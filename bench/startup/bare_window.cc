// The baseline of the start-up and memory rows: a gtkmm window of the client's size with one
// label, shown at once. With --button, the baseline of the tap rows: the window holds one button,
// filling it, that flips its label between two texts; a tap on it and the picture that follows
// are the toolkit's own floor for a tap.
#include <cstring>

#include <gtkmm/application.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

int main(int argc, char** argv) {
  const bool button = argc > 1 && std::strcmp(argv[1], "--button") == 0;
  if (button) --argc, ++argv;
  auto app = Gtk::Application::create("org.example.bench.bare", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  window.set_default_size(400, 647);
  window.set_resizable(false);
  Gtk::Label label("Hello");
  Gtk::Button flip("Hello");
  bool flipped = false;
  flip.signal_clicked().connect([&] {
    flipped = !flipped;
    flip.set_label(flipped ? "Goodbye" : "Hello");
  });
  Gtk::Widget& shown = button ? static_cast<Gtk::Widget&>(flip) : label;
  window.add(shown);
  shown.show();
  return app->run(window, argc, argv);
}
