#pragma once
#include <stdexcept>
#include <string>
#include <typeinfo>

#include <gtkmm/widget.h>

namespace ui {

struct WidgetNotFound : std::runtime_error {
  explicit WidgetNotFound(const std::string& name, const std::string& why = "no widget named ")
      : std::runtime_error(why + "\"" + name + "\""), name(name) {}
  std::string name;
};

// The first widget below `root` (root included, internal children too) whose widget name is
// `name`, or nullptr.
Gtk::Widget* findWidgetOrNull(Gtk::Widget& root, const std::string& name);

// Like findWidgetOrNull, but a missing widget or one of another type throws WidgetNotFound.
template <class T = Gtk::Widget>
T& findWidget(Gtk::Widget& root, const std::string& name) {
  Gtk::Widget* w = findWidgetOrNull(root, name);
  if (!w) throw WidgetNotFound(name);
  auto* typed = dynamic_cast<T*>(w);
  if (!typed) throw WidgetNotFound(name, std::string("not a ") + typeid(T).name() + ": ");
  return *typed;
}

}  // namespace ui
