#pragma once
#include <memory>
#include <string>

#include <gtkmm/widget.h>

#include "platform/async/scope.h"

namespace ui {

class Navigator;

// Marks the control that takes its page back (the arrow of its title bar): Escape and Alt+Left
// on the page press it, so that whatever the page does on leaving runs as for a tap.
void markBackControl(Gtk::Widget& control);
bool isBackControl(Gtk::Widget& widget);

// One screen on the navigator. A page owns its widgets and its Scope: the moment it leaves the
// navigator its scope stops (and with it the scopes of its view-models and of the sheets it
// opened, which follow it); the page itself is destroyed once its transition is over.
class Page {
 public:
  explicit Page(std::string name);
  virtual ~Page();
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // The page's root widget; it lives as long as the page.
  virtual Gtk::Widget& widget() = 0;

  const std::string& name() const { return _name; }
  async::Scope& scope() { return *_scope; }
  // Makes a view-model's scope a child of the page's: its work stops when the page leaves.
  void own(async::Scope& child) { child.follow(*_scope); }
  // The navigator the page is on, or nullptr once it has left.
  Navigator* navigator() const { return _navigator; }
  // What a back control does: the page leaves when it is the top one.
  void closeIfTop();

 protected:
  // Called each time the page becomes the top page.
  virtual void onShown() {}
  // Called once as the page leaves the navigator, right after its scope stopped; its widgets
  // stay until the page transition is over.
  virtual void onLeft() {}

 private:
  friend class Navigator;

// Marks the control that takes its page back (the arrow of its title bar): Escape and Alt+Left
// on the page press it, so that whatever the page does on leaving runs as for a tap.
void markBackControl(Gtk::Widget& control);
bool isBackControl(Gtk::Widget& widget);
  // Hard stop of everything the page started, before its widgets go.
  void stopScope() { _scope.reset(); }

  std::string _name;
  Navigator* _navigator = nullptr;
  std::unique_ptr<async::Scope> _scope;
};

}  // namespace ui
