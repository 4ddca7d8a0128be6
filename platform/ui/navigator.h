#pragma once
#include <memory>
#include <vector>

#include <gtkmm/stack.h>
#include <sigc++/signal.h>
#include <sigc++/trackable.h>

#include "platform/ui/page.h"

namespace ui {

// The stack of pages of one window, shown through a GtkStack. Only the top page is visible.
// A page that leaves (pop, replace, replace-all) has its scope stopped at once (see Page) and is
// destroyed from an idle turn of the loop once the page transition is over, so a page may
// close itself from its own handlers and coroutines. The overlay host listens here to close
// the sheets of a page that leaves, and every sheet before a replace-all.
class Navigator : public sigc::trackable {
 public:
  Navigator();
  ~Navigator();
  Navigator(const Navigator&) = delete;
  Navigator& operator=(const Navigator&) = delete;

  Gtk::Stack& widget() { return _stack; }

  void push(std::unique_ptr<Page> page);
  // Removes the top page; the last page stays (returns false then).
  bool pop();
  // Replaces the top page (or pushes onto an empty navigator).
  void replace(std::unique_ptr<Page> page);
  // Replaces every page by this one.
  void replaceAll(std::unique_ptr<Page> page);

  // Presses the top page's back control (see markBackControl) when it shows one that takes
  // presses; false when there is none.
  bool goBack();

  Page* top() const { return _pages.empty() ? nullptr : _pages.back().get(); }
  std::size_t depth() const { return _pages.size(); }
  const std::vector<std::unique_ptr<Page>>& pages() const { return _pages; }

  // After every change of the page stack.
  sigc::signal<void()>& signalChanged() { return _changed; }
  // At the start of a replace-all, before any page leaves.
  sigc::signal<void()>& signalReplacingAll() { return _replacingAll; }
  // A page left: its scope has stopped.
  sigc::signal<void(Page&)>& signalLeft() { return _leftSignal; }
  // A page that left is about to be destroyed.
  sigc::signal<void(Page&)>& signalDestroying() { return _destroying; }

 private:
  void show(Page& page, Gtk::StackTransitionType transition);
  void leave(std::unique_ptr<Page> page);
  void scheduleDestroy();
  void destroyLeft();

  Gtk::Stack _stack;
  std::vector<std::unique_ptr<Page>> _pages;
  std::vector<std::unique_ptr<Page>> _left;
  sigc::connection _idle, _transitionDone;
  sigc::signal<void()> _changed, _replacingAll;
  sigc::signal<void(Page&)> _leftSignal, _destroying;
};

}  // namespace ui
