#pragma once
// A load that failed, in place of what it would have shown: the failure's text and a Retry
// button under it, in the list pages' look ("list-page-message", "list-page-retry"). Named
// `name` + "-error" and `name` + "-retry" for tests.
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "client/services/translate.h"

namespace client {

class LoadErrorView : public Gtk::Box {
 public:
  LoadErrorView(const std::string& name, const Translate& translate, std::function<void()> retry);

  void setText(const std::string& text) { _error.set_text(text); }

 private:
  Gtk::Label _error;
  Gtk::Button _retry;
};

}  // namespace client
