#pragma once
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>

#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"
#include "platform/ui/scoped_connection.h"

namespace client {

// Shown when no panel API route answers: the message, advice, Retry, a way to hand the debug
// log to support, and a way to quit.
class ErrorScreen : public ui::Page {
 public:
  struct Actions {
    // What Retry runs.
    std::function<void()> retry;
    // The compressed debug log, or no value when there is nothing to export (as when unset).
    std::function<std::optional<std::string>()> exportLog;
    // Ends the process; by default at once with exit code 0, without the exit clean-up.
    std::function<void()> closeApp;
  };

  // `message` is already translated; `translate` gives the page's own texts; the copy's outcome
  // shows on `toasts`.
  ErrorScreen(std::string message, Actions actions, Translate translate, Toasts toasts);
  ~ErrorScreen() override;

  Gtk::Widget& widget() override { return _root; }

 private:
  void copyLog();
  void applyScale();

  Actions _actions;
  Translate _translate;
  Toasts _toasts;
  Gtk::ScrolledWindow _root;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Image _icon;
  Gtk::Label _title, _message;
  Gtk::Box _tips{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button _retry, _copyLog, _close;
  ui::ScopedConnection _themeChanged;
};

}  // namespace client
