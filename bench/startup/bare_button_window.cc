// The baseline of the interaction rows: a gtkmm window of the client's size whose one button,
// filling it, flips its label between two texts. A press on it and the picture that follows are
// the toolkit's own floor for a tap.
#include <gtkmm/application.h>
#include <gtkmm/button.h>
#include <gtkmm/window.h>

int main(int argc, char** argv) {
  auto app = Gtk::Application::create("org.example.bench.button", Gio::APPLICATION_NON_UNIQUE);
  Gtk::Window window;
  window.set_default_size(400, 647);
  window.set_resizable(false);
  Gtk::Button button("Hello");
  bool flipped = false;
  button.signal_clicked().connect([&] {
    flipped = !flipped;
    button.set_label(flipped ? "Goodbye" : "Hello");
  });
  window.add(button);
  button.show();
  return app->run(window, argc, argv);
}
