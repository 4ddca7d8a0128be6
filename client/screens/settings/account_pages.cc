#include "client/screens/settings/account_pages.h"

#include "client/screens/settings/invite_page.h"
#include "client/screens/settings/sessions_page.h"
#include "client/screens/settings/ticket_page.h"

namespace client {

void addAccountPages(SettingsRoutes& routes, PanelClient& panel) {
  Translate t = routes.translate;
  routes.tickets = [&panel, t]() -> std::unique_ptr<ui::Page> { return std::make_unique<TicketPage>(panel, t); };
  routes.invite = [&panel, t]() -> std::unique_ptr<ui::Page> { return std::make_unique<InvitePage>(panel, t); };
  routes.sessions = [&panel, t]() -> std::unique_ptr<ui::Page> { return std::make_unique<SessionsPage>(panel, t); };
}

}  // namespace client
