#include "platform/ui/navigator.h"

#include <glibmm/main.h>

namespace ui {

Navigator::Navigator() {
  _stack.set_name("navigator");
  _stack.set_hexpand(true);
  _stack.set_vexpand(true);
  _stack.set_transition_duration(200);
  _stack.show();
}

Navigator::~Navigator() {
  _idle.disconnect();
  while (!_pages.empty()) {
    auto page = std::move(_pages.back());
    _pages.pop_back();
    page->_navigator = nullptr;
    page->stopScope();
    _stack.remove(page->widget());
  }
  destroyLeft();
}

void Navigator::show(Page& page, Gtk::StackTransitionType transition) {
  Gtk::Widget& w = page.widget();
  if (!w.get_parent()) _stack.add(w, page.name());
  w.show();
  _stack.set_transition_type(transition);
  _stack.set_visible_child(w);
  page.onShown();
}

void Navigator::push(std::unique_ptr<Page> page) {
  Page& p = *page;
  p._navigator = this;
  _pages.push_back(std::move(page));
  show(p, _pages.size() == 1 ? Gtk::STACK_TRANSITION_TYPE_NONE
                             : Gtk::STACK_TRANSITION_TYPE_SLIDE_LEFT);
  _changed.emit();
}

bool Navigator::pop() {
  if (_pages.size() <= 1) return false;
  auto leaving = std::move(_pages.back());
  _pages.pop_back();
  show(*_pages.back(), Gtk::STACK_TRANSITION_TYPE_SLIDE_RIGHT);
  leave(std::move(leaving));
  _changed.emit();
  return true;
}

void Navigator::replace(std::unique_ptr<Page> page) {
  std::unique_ptr<Page> leaving;
  if (!_pages.empty()) {
    leaving = std::move(_pages.back());
    _pages.pop_back();
  }
  Page& p = *page;
  p._navigator = this;
  _pages.push_back(std::move(page));
  show(p, Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  if (leaving) leave(std::move(leaving));
  _changed.emit();
}

void Navigator::replaceAll(std::unique_ptr<Page> page) {
  std::vector<std::unique_ptr<Page>> leaving = std::move(_pages);
  _pages.clear();
  Page& p = *page;
  p._navigator = this;
  _pages.push_back(std::move(page));
  show(p, Gtk::STACK_TRANSITION_TYPE_CROSSFADE);
  for (auto it = leaving.rbegin(); it != leaving.rend(); ++it) leave(std::move(*it));
  _changed.emit();
}

void Navigator::leave(std::unique_ptr<Page> page) {
  page->_navigator = nullptr;
  // The soft stop now, so that nothing the page awaits goes on as if it were still shown; the
  // hard stop and the widgets go at the next idle turn, because this may well be running
  // inside one of the page's own handlers or coroutines.
  page->scope().cancel();
  _left.push_back(std::move(page));
  if (!_idle.connected()) {
    _idle = Glib::signal_idle().connect([this] {
      destroyLeft();
      return false;
    });
  }
}

void Navigator::destroyLeft() {
  auto left = std::move(_left);
  _left.clear();
  for (auto& page : left) {
    page->stopScope();
    if (page->widget().get_parent() == &_stack) _stack.remove(page->widget());
  }
  left.clear();
}

}  // namespace ui
