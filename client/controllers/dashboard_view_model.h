#pragma once
#include "client/services/observable.h"

namespace client {

// What the dashboard asks of the home page when tabs change (its notice carousel and its
// refresh); the home page implements it.
class HomePageHooks {
 public:
  virtual ~HomePageHooks() = default;
  virtual void pauseNoticeTimer() = 0;
  // Refetches when the last fetch is old enough (the home page decides).
  virtual void refresh() = 0;
  virtual void resumeCarousel() = 0;
};

// What the dashboard asks of the settings page: the routing mode may have changed elsewhere.
class SettingsPageHooks {
 public:
  virtual ~SettingsPageHooks() = default;
  virtual void loadClashMode() = 0;
};

// The tab logic of the dashboard. The three pages live as long as the dashboard; only the
// selected one is shown.
class DashboardViewModel {
 public:
  static constexpr int homeTab = 0;
  static constexpr int purchaseTab = 1;
  static constexpr int settingsTab = 2;
  static constexpr int tabCount = 3;

  // The pages' states, when they have them (none for a page that is not built yet).
  void setHomePage(HomePageHooks* home) { _home = home; }
  void setSettingsPage(SettingsPageHooks* settings) { _settings = settings; }

  // A tap on tab `index`.
  void selectTab(int index);
  // The home page's own way to the plans tab: no refresh or reload, but the carousel holds
  // still like on any other way off the home tab.
  void goPurchase();

  Observable<int> currentIndex{homeTab};

 private:
  HomePageHooks* _home = nullptr;
  SettingsPageHooks* _settings = nullptr;
};

}  // namespace client
