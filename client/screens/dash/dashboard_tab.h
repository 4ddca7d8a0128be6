#pragma once
#include <string>

#include <gtkmm/box.h>

#include "platform/async/scope.h"

namespace client {

// One of the dashboard's three pages. It lives as long as the dashboard; a page that wants to
// hear of tab changes also implements HomePageHooks or SettingsPageHooks.
class DashboardTab {
 public:
  virtual ~DashboardTab() = default;
  virtual Gtk::Widget& widget() = 0;
  // The dashboard's scope: what the tab and its view-models start stops when the dashboard leaves.
  virtual void followScope(async::Scope& dashboard) {}
};

// The place of a page that is not built yet.
class EmptyTab : public DashboardTab {
 public:
  explicit EmptyTab(const std::string& name);
  Gtk::Widget& widget() override { return _box; }

 private:
  Gtk::Box _box;
};

}  // namespace client
