#pragma once
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/services/observable.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

// Shown while start-up runs: a spinner and a status line that follows start-up's progress (the
// translation of the status key; nothing for the empty key).
class LoadingScreen : public ui::Page {
 public:
  LoadingScreen(Observable<std::string>& statusKey, Translate translate);
  ~LoadingScreen() override;

  Gtk::Widget& widget() override { return _root; }

 private:
  void showStatus(const std::string& key);

  Translate _translate;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  Gtk::Spinner _spinner;
  Gtk::Label _status;
  Observable<std::string>::Subscription _statusChanged;
};

}  // namespace client
