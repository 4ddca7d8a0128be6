/*
 * Creates a page's scope, pops the page through its navigator, and marks back controls as object
 * data for Navigator::goBack to find.
 */
#include "platform/ui/page.h"

#include "platform/ui/navigator.h"

namespace ui {

Page::Page(std::string name) : _name(std::move(name)), _scope(std::make_unique<async::Scope>()) {}

Page::~Page() = default;

void Page::closeIfTop() {
  // Does nothing after leave() has nulled _navigator, or while another page is on top.
  if (_navigator && _navigator->top() == this) _navigator->pop();
}

namespace {
constexpr const char* kBackControlKey = "ui-back-control";
}

void markBackControl(Gtk::Widget& control) { g_object_set_data(G_OBJECT(control.gobj()), kBackControlKey, &control); }

bool isBackControl(Gtk::Widget& widget) { return g_object_get_data(G_OBJECT(widget.gobj()), kBackControlKey) != nullptr; }

}  // namespace ui
