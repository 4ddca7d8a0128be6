/*
 * Fills three of the settings routes with functions that build a new page at each call.
 */
#include "client/screens/settings/account_pages.h"

#include "client/screens/settings/invite_page.h"
#include "client/screens/settings/sessions_page.h"
#include "client/screens/settings/ticket_page.h"

namespace client {

// `routes` must already hold its translator and toasts, as both are copied here; `panel` is kept
// by reference and must outlive the routes.
void addAccountPages(SettingsRoutes& routes, PanelClient& panel) {
  Translate t = routes.translate;
  Toasts toasts = routes.toasts;
  routes.tickets = [&panel, t, toasts]() -> std::unique_ptr<ui::Page> {
    return std::make_unique<TicketPage>(panel, t, toasts);
  };
  routes.invite = [&panel, t, toasts]() -> std::unique_ptr<ui::Page> {
    return std::make_unique<InvitePage>(panel, t, toasts);
  };
  routes.sessions = [&panel, t, toasts]() -> std::unique_ptr<ui::Page> {
    return std::make_unique<SessionsPage>(panel, t, toasts);
  };
}

}  // namespace client
