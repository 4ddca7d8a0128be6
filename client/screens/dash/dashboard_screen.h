#pragma once
#include <array>
#include <functional>
#include <memory>

#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/stack.h>

#include "client/components/app_card.h"
#include "client/components/pressable.h"
#include "client/components/tab_icon.h"
#include "client/controllers/dashboard_view_model.h"
#include "client/screens/dash/dashboard_tab.h"
#include "client/services/translate.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/animation.h"
#include "platform/ui/page.h"

namespace client {

// Makes a fresh screen each time it is called.
using PageMaker = std::function<std::unique_ptr<ui::Page>()>;

// Makers of the dashboard's pages; an unset one gives an empty page.
struct DashboardPages {
  // Gets the home page's way to the plans tab.
  std::function<std::unique_ptr<DashboardTab>(std::function<void()> goPurchase)> home;
  std::function<std::unique_ptr<DashboardTab>()> purchase;
  // Gets the maker of the sign-in screen that logging out shows.
  std::function<std::unique_ptr<DashboardTab>(PageMaker signIn)> settings;
};

// The main screen of a signed-in user: the home, plans and settings pages, all made when it
// opens and kept while it is open (only the selected one is shown), under a floating tab bar.
class DashboardScreen : public ui::Page {
 public:
  // `signIn` makes the screen shown after logging out.
  DashboardScreen(Translate translate, DashboardPages pages, PageMaker signIn = {});
  ~DashboardScreen() override;

  Gtk::Widget& widget() override { return _root; }
  DashboardViewModel& viewModel() { return _model; }
  DashboardTab& page(int index) { return *_pages[index]; }

 private:
  struct Tab {
    std::unique_ptr<Pressable> button;
    std::unique_ptr<TabIcon> icon;
    Gtk::Label label;
    std::unique_ptr<ui::Animation> selection;
    ui::ScopedConnection tick;
  };

  void show(int index);
  void paintTab(int index);
  void setTexts();

  Translate _translate;
  DashboardViewModel _model;
  std::array<std::unique_ptr<DashboardTab>, DashboardViewModel::tabCount> _pages;
  Gtk::Overlay _root;
  Gtk::Stack _stack;
  AppCard _bar{4.0};
  Gtk::Box _barRow{Gtk::ORIENTATION_HORIZONTAL};
  std::array<Tab, DashboardViewModel::tabCount> _tabs;
  ui::ScopedConnection _themeChanged;
  Observable<int>::Subscription _indexSub;
  l10n::LocaleSubscription _localeChanged;
};

}  // namespace client
