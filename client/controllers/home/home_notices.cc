// The panel's notices on the home page: the fetch, the carousel's 4 s turn with its pauses, and
// the popup notices, each shown once per version.
#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "client/controllers/home/home_notices.h"
#include "client/controllers/home/home_support.h"
#include "client/models/json_readers.h"
#include "client/services/app_logger.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"
#include "platform/json/bounded_json.h"
#include "platform/prefs/prefs.h"

namespace client {

namespace {

std::string noticeMemberText(const nlohmann::json& notice, const char* member) {
  if (!notice.is_object()) return {};
  auto it = notice.find(member);
  return it == notice.end() ? std::string() : json_read::textForm(*it);
}

}  // namespace

HomeNotices::HomeNotices(home::Page& page, HomePanel& panel, prefs::Store& prefs)
    : _page(page), _s(page.state()), _panel(panel), _prefs(prefs) {
  _scope.follow(page.scope());
}

void HomeNotices::close() {
  _scope.stop();
  _noticeTimer.reset();
  _noticeResume.reset();
  _noticeView = nullptr;
}

void HomeNotices::refresh() {
  if (shown()) _scope.spawn(fetchNotices(), "home fetch notices");
}

// Accepts true and the number 1 (also 1.0). A missing member, 0, 2 or the text "1" keeps the
// notice hidden.
bool HomeNotices::noticeVisible(const nlohmann::json& notice) {
  if (!notice.is_object()) return false;
  auto it = notice.find("show");
  if (it == notice.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  return it->is_number() && it->get<double>() == 1.0;
}

// The limit counts visible notices only, and the warning needs one too many: with a limit of 3,
// three visible ones pass silently and a fourth ends the loop. An answer that is not a list gives
// none.
std::vector<nlohmann::json> HomeNotices::shownNotices(const nlohmann::json& list, std::size_t maxNotices) {
  std::vector<nlohmann::json> shown;
  if (!list.is_array()) return shown;
  for (const auto& item : list) {
    if (!noticeVisible(item)) continue;
    // Each notice is a carousel page and a dot of its own.
    if (shown.size() == maxNotices) {
      appLogger.w("[Home] more than " + std::to_string(maxNotices) + " notices, showing the first " +
                  std::to_string(maxNotices));
      break;
    }
    shown.push_back(item);
  }
  return shown;
}

// Tags come as an array or as a text holding a JSON array: the text ["a", " b"] gives "a" and "b",
// trimmed. Whatever does not end up as an array gives no tags.
std::vector<std::string> HomeNotices::noticeTags(const nlohmann::json& notice) {
  std::vector<std::string> tags;
  if (!notice.is_object()) return tags;
  auto it = notice.find("tags");
  if (it == notice.end()) return tags;
  nlohmann::json list;
  if (it->is_array()) {
    list = *it;
  } else if (it->is_string() && !it->get_ref<const std::string&>().empty()) {
    list = bounded_json::parse(it->get_ref<const std::string&>());
  }
  if (!list.is_array()) return tags;
  for (const auto& item : list) tags.emplace_back(trimText(json_read::textForm(item)));
  return tags;
}

std::string HomeNotices::popupKey(const nlohmann::json& notice) {
  std::string version = noticeMemberText(notice, "updated_at");
  // The contains test must come first, since reading a missing member of a const JSON object with
  // [] is undefined. A null updated_at counts as missing: id 7 with created_at 100 gives "7:100".
  if (!notice.contains("updated_at") || notice["updated_at"].is_null()) version = noticeMemberText(notice, "created_at");
  return noticeMemberText(notice, "id") + ":" + version;
}

// The periodic timer keeps ticking; advanceNotice ignores its ticks while the flag is set. After a
// resume the next turn therefore comes at the next tick, up to 4 s later.
void HomeNotices::pauseNoticeTimer() {
  _noticeResume.reset();
  _s.noticePaused = true;
  _page.changed();
}

void HomeNotices::resumeNoticeTimer() {
  if (!shown()) return;
  // Replaces a timer still waiting, so the delay counts from the last release: releases at 0 s and
  // 2 s resume at 5 s.
  _noticeResume.emplace(async::Timer::once(noticeResumeDelay, [this] {
    if (!shown()) return;
    _s.noticePaused = false;
    _page.changed();
  }));
}

void HomeNotices::resumeCarousel() {
  _noticeResume.reset();
  _s.noticePaused = false;
  _page.changed();
}

void HomeNotices::windowHidden() {
  if (shown()) pauseNoticeTimer();
}

void HomeNotices::windowShown() {
  if (shown()) resumeCarousel();
}

// An index outside the present list is ignored, and so is the one already set, which spares the
// page a needless change.
void HomeNotices::setNoticeIndex(int index) {
  if (!shown() || index < 0 || index >= int(_s.notices.size()) || index == _s.noticeIndex) return;
  _s.noticeIndex = index;
  _page.changed();
}

void HomeNotices::advanceNotice() {
  // The empty test also guards the modulo below against dividing by zero.
  if (!shown() || _s.noticePaused || _s.notices.empty() || !_noticeView || !_noticeView->pagerAttached()) return;
  // Wraps around: with 3 notices, index 2 is followed by (2 + 1) % 3 = 0. The index itself is not
  // written here; it moves when the pager reports its landing through setNoticeIndex.
  _noticeView->turnTo((_s.noticeIndex + 1) % int(_s.notices.size()));
}

async::Task<void> HomeNotices::fetchNotices() {
  if (_panel.offlineMode()) co_return;
  auto fetched = co_await async::attempt(_panel.fetchNotices());
  if (!fetched) {
    appLogger.d("[Home] fetch notices failed: " + fetched.describe());
    co_return;
  }
  const std::optional<nlohmann::json>& payload = *fetched;
  // A missing or malformed answer keeps the old notices, while an empty array goes on and clears
  // them.
  if (!shown() || !payload || !payload->is_array()) co_return;
  _s.notices = shownNotices(*payload, _page.limits().maxNotices);
  // A shorter list must not leave the carousel on a page that no longer exists.
  const int count = int(_s.notices.size());
  // Index 4 with 2 notices left becomes 1; with none left, max(0, -1) gives 0.
  if (_s.noticeIndex >= count) _s.noticeIndex = std::max(0, count - 1);
  _page.changed();
  // Spawned, so the carousel's timer does not wait until the popups are closed. The pass gets its
  // own copy of the list, which it moves notices out of.
  _scope.spawn(maybeShowPopupNotices(_s.notices), "home popup notices");
  // Started afresh, so the new list gets a full period before its first turn; fewer than two
  // notices leave no timer.
  _noticeTimer.reset();
  if (count >= 2) _noticeTimer.emplace(async::Timer::periodic(noticePeriod, [this] { advanceNotice(); }));
}

async::Task<void> HomeNotices::maybeShowPopupNotices(std::vector<nlohmann::json> notices) {
  // A pass already running wins. Nothing of this list is marked as seen, so its new popups can
  // still open after a later fetch.
  if (_s.popupShowing) co_return;
  std::vector<nlohmann::json> popups;
  for (auto& notice : notices) {
    auto tags = noticeTags(notice);
    if (std::find(tags.begin(), tags.end(), popupTag) != tags.end()) popups.push_back(std::move(notice));
  }
  if (popups.empty()) co_return;
  std::vector<std::string> seen;
  try {
    seen = _prefs.find(prefkeys::popupNoticesSeen).value_or(std::vector<std::string>{});
  } catch (const std::exception& e) {
    appLogger.d(std::string("[Home] read seen popups failed: ") + e.what());
    // Without the seen list every popup would look new, so none is opened.
    co_return;
  }
  std::vector<nlohmann::json> fresh;
  // Holds the seen keys and those added below, so a notice listed twice in one answer opens once.
  std::vector<std::string> keys = seen;
  for (auto& popup : popups) {
    std::string key = popupKey(popup);
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    keys.push_back(std::move(key));
    fresh.push_back(std::move(popup));
  }
  if (fresh.empty() || !shown()) co_return;
  // The newest keys are at the end and stay: 29 seen and 3 fresh make 32, and the first 2 go. The
  // size test is needed, as a shorter list would put the end of the range before its beginning.
  if (keys.size() > popupSeenLimit) keys.erase(keys.begin(), keys.end() - std::ptrdiff_t(popupSeenLimit));

  // Marked before the first wait: a second fetch landing while the list is written must find
  // the pass running, or both would open the same popups.
  home::Busy showing(_s.popupShowing);
  auto shownAll = co_await async::attempt(showPopups(std::move(keys), std::move(fresh)));
  if (!shownAll) appLogger.d("[Home] popup notices failed: " + shownAll.describe());
}

async::Task<void> HomeNotices::showPopups(std::vector<std::string> keys, std::vector<nlohmann::json> fresh) {
  // Stored before any sheet opens: a popup counts as shown even if the client closes on it.
  co_await _prefs.set(prefkeys::popupNoticesSeen, std::move(keys));
  for (auto& popup : fresh) {
    // Tested before each sheet, because the page or the view may have gone while the last one was
    // open.
    if (!shown() || !_noticeView) break;
    co_await _noticeView->showNoticeDetail(std::move(popup));
  }
}

}  // namespace client
