#pragma once
// Invitations and commission ("user/invite/*", "user/comm/config", "user/transfer",
// "user/ticket/withdraw") and support tickets ("user/ticket/fetch", "save", "reply", "close").
#include "tools/demo-panel/route_table.h"

namespace demo {

class SupportRoutes {
 public:
  static void install(RouteTable& table, PanelContext& context);

  // The "reply_status" of a ticket: V2Board says 1 once staff have answered, the other flavours
  // say 0 then.
  static int replyStatus(const Ticket& ticket, Flavour flavour);
};

}  // namespace demo
