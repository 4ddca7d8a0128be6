#include "client/screens/settings/account_pages.h"

#include "client/screens/settings/invite_page.h"
#include "client/screens/settings/sessions_page.h"
#include "client/screens/settings/ticket_page.h"

namespace client {

void addAccountPages(SettingsRoutes& routes) {
  Translate t = routes.translate;
  routes.tickets = [t]() -> std::unique_ptr<ui::Page> { return std::make_unique<TicketPage>(t); };
  routes.invite = [t]() -> std::unique_ptr<ui::Page> { return std::make_unique<InvitePage>(t); };
  routes.sessions = [t]() -> std::unique_ptr<ui::Page> { return std::make_unique<SessionsPage>(t); };
}

}  // namespace client
