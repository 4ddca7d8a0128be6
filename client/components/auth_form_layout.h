#pragma once
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

namespace client {

// The frame of the sign-in, registration and password-reset screens: an optional top bar with
// a back arrow, the title and subtitle over the form's fields in a scrolling column centred in
// the page, and a full-width submit button fixed at the bottom that shows a spinner and takes
// no presses while loading.
class AuthFormLayout : public Gtk::Box {
 public:
  // The title, subtitle and submit label are the screen's to set (and set again when the
  // language changes).
  struct Config {
    std::function<void()> onSubmit;
    bool showBack = false;
    // What the back arrow does (the screen closes itself).
    std::function<void()> onBack;
  };

  explicit AuthFormLayout(Config config);

  // Adds a field (or row) below the ones already there.
  void addField(Gtk::Widget& field);
  void setLoading(bool loading);
  bool loading() const { return _loading; }

  Gtk::Button& submitButton() { return _submit; }
  Gtk::Label& title() { return _title; }
  Gtk::Label& subtitle() { return _subtitle; }
  Gtk::Label& submitLabel() { return _submitLabel; }

 private:
  Config _config;
  bool _loading = false;
  Gtk::Box _topBar;
  Gtk::Button _back;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _title, _subtitle;
  Gtk::Box _fields{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button _submit;
  Gtk::Stack _submitFace;
  Gtk::Label _submitLabel;
  Gtk::Spinner _spinner;
};

}  // namespace client
