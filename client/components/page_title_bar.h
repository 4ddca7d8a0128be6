#pragma once
// The title bar of a full page opened from another: a back control that closes the page, the
// title, and the page's own controls at the right end.
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

namespace client {

class PageTitleBar : public Gtk::Box {
 public:
  PageTitleBar(const std::string& title, std::function<void()> onBack);

  void setTitle(const std::string& title) { _title.set_text(title); }
  Gtk::Label& titleLabel() { return _title; }
  Gtk::Button& backButton() { return _back; }
  // An icon button at the right end, after those added before; named for tests.
  Gtk::Button& addAction(const std::string& name, const std::string& iconName, const std::string& tooltip,
                         std::function<void()> onTap);
  // Where the page's other controls at the right end go.
  Gtk::Box& actions() { return _actions; }

 private:
  Gtk::Button _back;
  Gtk::Label _title;
  Gtk::Box _actions{Gtk::ORIENTATION_HORIZONTAL};
};

}  // namespace client
