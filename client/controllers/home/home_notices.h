#pragma once
// The panel's notices on the home page: the fetch, the carousel's 4 s turn with its pauses, and
// the popup notices, each shown once per version. Writes the notice fields of the page's state.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/controllers/home/home_panel.h"
#include "client/controllers/home/notice_view.h"
#include "client/controllers/home/page.h"
#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/async/timer.h"
#include "platform/prefs/prefs.h"

namespace client {

class HomeNotices {
 public:
  static constexpr std::chrono::seconds noticePeriod{4};
  static constexpr std::chrono::seconds noticeResumeDelay{3};
  static constexpr std::size_t popupSeenLimit = 30;
  static constexpr const char* popupTag = "弹窗";

  HomeNotices(home::Page& page, HomePanel& panel, prefs::Store& prefs);
  ~HomeNotices() { close(); }
  HomeNotices(const HomeNotices&) = delete;
  HomeNotices& operator=(const HomeNotices&) = delete;

  // The end of the page: the fetch and the popups stop, the timers and the view go.
  void close();

  // Fetches the notices without waiting (at open, on a refresh, after a reconnect).
  void refresh();
  // The fetch itself: the shown notices replace the carousel's, the timer turns for two or more,
  // and fresh popups open. A failure keeps what the carousel had.
  async::Task<void> fetchNotices();
  // Opens, one after another, the popup notices of `notices` not shown before.
  async::Task<void> maybeShowPopupNotices(std::vector<nlohmann::json> notices);

  // Holds the carousel still (a tab switch, a press or the pointer on it, the window hidden);
  // a resume scheduled earlier is dropped, so the new pause is not cut short by it.
  void pauseNoticeTimer();
  // The pointer let go of the carousel or left it: it turns again 3 s later.
  void resumeNoticeTimer();
  // Back on the home tab: it turns again at once.
  void resumeCarousel();
  // The window was hidden or shown again: the carousel rests while nobody sees it.
  void windowHidden();
  void windowShown();

  // The carousel on screen; none until the view gives it, and again when it goes.
  void setNoticeView(NoticeView* view) { _noticeView = view; }
  // The pager landed on `index` (by the timer, a dot or a swipe).
  void setNoticeIndex(int index);
  bool noticeTimerActive() const { return _noticeTimer && _noticeTimer->active(); }

  static std::vector<std::string> noticeTags(const nlohmann::json& notice);
  // "id:updated_at" (or created_at): a popup comes back when the panel edits it.
  static std::string popupKey(const nlohmann::json& notice);
  // Whether the panel marks the notice as one to show ("show" 1 or true).
  static bool noticeVisible(const nlohmann::json& notice);
  // The notices of an answer's list that the carousel shows: the visible ones in the panel's
  // order, at most `maxNotices` (a warning past it).
  static std::vector<nlohmann::json> shownNotices(const nlohmann::json& list, std::size_t maxNotices);

 private:
  async::Task<void> showPopups(std::vector<std::string> keys, std::vector<nlohmann::json> fresh);
  bool shown() const { return _page.shown() && !_scope.stopped(); }
  void advanceNotice();

  home::Page& _page;
  HomePageState& _s;
  HomePanel& _panel;
  prefs::Store& _prefs;
  // Optional: a timer is made only when it is started.
  std::optional<async::Timer> _noticeTimer;
  std::optional<async::Timer> _noticeResume;
  NoticeView* _noticeView = nullptr;
  // Declared last: destroyed first, so that no coroutine outlives the fields it uses.
  async::Scope _scope;
};

}  // namespace client
