#pragma once
#include <memory>
#include <string>

#include <gtkmm/widget.h>

#include "platform/async/scope.h"

namespace ui {

class Navigator;

// One screen on the navigator. A page owns its widgets and its Scope: when it leaves the
// navigator its scope is stopped and the page destroyed, so nothing it started outlives it.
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
  // The navigator the page is on, or nullptr once it has left.
  Navigator* navigator() const { return _navigator; }
  // What a back control does: the page leaves when it is the top one.
  void closeIfTop();

 protected:
  // Called each time the page becomes the top page.
  virtual void onShown() {}
  // Called once as the page leaves the navigator, right after its scope was told to stop; its
  // widgets stay until the page transition is over, so what the page runs elsewhere (timers of
  // its controllers) stops here.
  virtual void onLeft() {}

 private:
  friend class Navigator;
  // Hard stop of everything the page started, before its widgets go.
  void stopScope() { _scope.reset(); }

  std::string _name;
  Navigator* _navigator = nullptr;
  std::unique_ptr<async::Scope> _scope;
};

}  // namespace ui
