#pragma once
// The way into the buy sheet from outside the plans page: the home page's renew and
// reset-traffic buttons open it for the user's own plan with a period already chosen.
#include <cstdint>
#include <string>

#include <gtkmm/widget.h>

#include "client/models/plan_data.h"

namespace client {

class BuySheetOpener {
 public:
  virtual ~BuySheetOpener() = default;

  // Opens the buy sheet for `plan` as a modal sheet over the window of `context`, starting
  // with `periodKey` ("month_price", ...) and `price` in fen chosen. With `showResetPrice` the
  // sheet offers the traffic reset ("reset_price") alone; otherwise every period of the plan
  // priced at 1 fen or more except the reset. The sheet creates and pays the order itself, so
  // nothing comes back.
  virtual void showBuySheet(Gtk::Widget& context, const PlanData& plan, std::int64_t price, const std::string& periodKey,
                            bool showResetPrice) = 0;
};

}  // namespace client
