#include "platform/ui/navigator.h"

#include <gtk/gtk.h>
#include <glibmm/main.h>
#include <sigc++/adaptors/track_obj.h>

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
  _transitionDone.disconnect();
  while (!_pages.empty()) {
    auto page = std::move(_pages.back());
    _pages.pop_back();
    page->_navigator = nullptr;
    _destroying.emit(*page);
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
  _replacingAll.emit();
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
  // The stop now, so that nothing the page, its view-models or its sheets await goes on as if
  // it were still shown; the frames and the widgets go once the transition is over, because
  // this may well be running inside one of the page's own handlers or coroutines.
  page->scope().stop();
  _leftSignal.emit(*page);
  page->onLeft();
  _left.push_back(std::move(page));
  scheduleDestroy();
}

void Navigator::scheduleDestroy() {
  if (_idle.connected()) return;
  // Tracked: a slot still queued when the navigator goes is dropped with it.
  _idle = Glib::signal_idle().connect(sigc::track_obj([this] {
    // The leaving page is what the slide or fade shows going: it stays in the stack (its scope
    // already stopped) until the transition is over.
    if (_stack.get_transition_running()) {
      _transitionDone = _stack.property_transition_running().signal_changed().connect(
          sigc::track_obj([this] {
            if (!_stack.gobj() || _stack.get_transition_running()) return;
            _transitionDone.disconnect();
            scheduleDestroy();
          }, *this));
      return false;
    }
    destroyLeft();
    return false;
  }, *this));
}

void Navigator::destroyLeft() {
  auto left = std::move(_left);
  _left.clear();
  // What the overlay host still holds of these pages goes first, then the scopes: nothing a
  // page started may see its widgets half gone.
  for (auto& page : left) _destroying.emit(*page);
  for (auto& page : left) page->stopScope();
  for (auto& page : left) {
    if (page->widget().get_parent() == &_stack) _stack.remove(page->widget());
  }
  left.clear();
}

namespace {

GtkWidget* shownBackControl(GtkWidget* widget) {
  if (!gtk_widget_get_mapped(widget)) return nullptr;
  if (isBackControl(*Glib::wrap(widget))) return gtk_widget_is_sensitive(widget) ? widget : nullptr;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = shownBackControl(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

}  // namespace

bool Navigator::goBack() {
  Page* page = top();
  if (!page) return false;
  GtkWidget* control = shownBackControl(page->widget().gobj());
  if (!control) return false;
  // A button's activation waits a quarter second showing itself pressed: Back goes at once.
  if (GTK_IS_BUTTON(control)) {
    gtk_button_clicked(GTK_BUTTON(control));
    return true;
  }
  return gtk_widget_activate(control);
}

}  // namespace ui
