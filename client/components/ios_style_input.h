#pragma once
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>

#include "client/services/app_toast.h"
namespace client {

// The single-line text field of the forms: a 48 px box with rounded corners and a faint fill,
// one line of text, the hint while empty and, for hidden texts, an eye that shows and hides
// them. The entry is the text controller: callers read and set its text.
// GTK 3 hides an entry's placeholder while the entry has the focus, so a sheet whose first
// field takes the focus would show that field without its hint: this draws the hint there too,
// for as long as the entry is empty.
void showHintWhileFocused(Gtk::Entry& entry);

class IosStyleInput : public Gtk::Box {
 public:
  enum class Action { none, next, done };
  enum class Keyboard { text, email, number, visiblePassword };

  struct Options {
    bool obscure = false;
    Action action = Action::none;
    Keyboard keyboard = Keyboard::text;
    // Enter, with the text as it stands.
    std::function<void(const std::string&)> onSubmitted;
  };

  // The most characters a field holds: what GTK's entry can hold.
  static constexpr unsigned kMaxChars = 65534;

  // `name` names the entry (the eye is `name` + "-eye") for tests and styles; a text refused
  // for its length is told on `toasts`.
  IosStyleInput(const std::string& name, const std::string& hint, Toasts toasts, Options options);
  IosStyleInput(const std::string& name, const std::string& hint, Toasts toasts)
      : IosStyleInput(name, hint, toasts, Options{}) {}

  Gtk::Entry& entry() { return _entry; }
  std::string text() const { return _entry.get_text(); }
  void setText(const std::string& text) { _entry.set_text(text); }

  bool obscured() const { return _obscured; }
  bool hasToggle() const { return _options.obscure; }
  // What a tap on the eye does.
  void toggleObscured();

 private:
  void onActivate();
  void showObscured();

  Options _options;
  Toasts _toasts;
  // Taken from `obscure` once; only the eye changes it afterwards.
  bool _obscured;
  Gtk::Entry _entry;
  Gtk::EventBox _eye;
  Gtk::Image _eyeIcon;
};

}  // namespace client
