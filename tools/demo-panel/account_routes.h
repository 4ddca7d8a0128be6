#pragma once
// Site configuration, sign-in, registration and the account's own records: "guest/comm/config",
// "passport/*", "user/info", "user/update", "user/changePassword", "user/getSubscribe",
// "user/server/fetch", "user/notice/fetch", "user/stat/getTrafficLog", the active sessions and
// "client/app/getVersion".
#include "tools/demo-panel/route_table.h"

namespace demo {

class AccountRoutes {
 public:
  static void install(RouteTable& table, PanelContext& context);
};

}  // namespace demo
