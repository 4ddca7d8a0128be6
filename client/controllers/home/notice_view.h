#pragma once
// What the home controller asks of the notice carousel and its sheets on screen. The home page
// gives its carousel; tests give a fake.
#include <nlohmann/json.hpp>

#include "platform/async/task.h"

namespace client {

class NoticeView {
 public:
  virtual ~NoticeView() = default;
  // The pager is on screen and can turn.
  virtual bool pagerAttached() const = 0;
  // Turns to `page` (animated); the pager reports the page it lands on through
  // HomeNotices::setNoticeIndex.
  virtual void turnTo(int page) = 0;
  // The notice in a bottom sheet; ends when the user closes it.
  virtual async::Task<void> showNoticeDetail(nlohmann::json notice) = 0;
};

}  // namespace client
