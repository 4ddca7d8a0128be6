/*
 * Switches the dashboard's tabs, calling the page hooks before currentIndex changes, so its
 * observers run after them; a hook that is null is skipped.
 */
#include "client/controllers/dashboard_view_model.h"

namespace client {

void DashboardViewModel::selectTab(int index) {
  if (index < 0 || index >= tabCount || index == currentIndex.value()) return;
  if (index != homeTab) {
    if (_home) _home->pauseNoticeTimer();
  } else if (_home) {
    _home->refresh();
    _home->resumeCarousel();
  }
  // Runs on each switch to this tab, but not when it is tapped while already selected.
  if (index == settingsTab && _settings) _settings->loadClashMode();
  currentIndex.set(index);
}

void DashboardViewModel::goPurchase() {
  if (currentIndex.value() == purchaseTab) return;
  if (_home && currentIndex.value() == homeTab) _home->pauseNoticeTimer();
  currentIndex.set(purchaseTab);
}

}  // namespace client
