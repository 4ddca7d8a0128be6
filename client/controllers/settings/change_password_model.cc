/*
 * Checks the typed passwords, posts the change to the panel and reports the outcome as a toast.
 * Both entry points end in one static coroutine that is handed the model as a pointer: `submit`
 * spawns it in the model's scope, while `run` gives the task to its caller. The `submitting` flag
 * is raised only once the checks have passed and bars a second request from then on.
 */
#include "client/controllers/settings/change_password_model.h"

#include <exception>

#include "client/services/panel_client.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"

namespace client {

ChangePasswordModel::ChangePasswordModel(PanelClient& panel, Translate translate, Toasts toasts, Close close)
    : _panel(panel), _translate(std::move(translate)), _toasts(toasts), _close(std::move(close)) {}

void ChangePasswordModel::submit(std::string oldPassword, std::string newPassword, std::string confirmation) {
  if (submitting.value()) return;
  _scope.spawn(runIn(this, std::move(oldPassword), std::move(newPassword), std::move(confirmation)),
               "change password");
}

async::Task<void> ChangePasswordModel::run(std::string oldPassword, std::string newPassword, std::string confirmation) {
  return runIn(this, std::move(oldPassword), std::move(newPassword), std::move(confirmation));
}

async::Task<void> ChangePasswordModel::runIn(ChangePasswordModel* self, std::string oldPassword,
                                             std::string newPassword, std::string confirmation) {
  // `run` gets here without the check in `submit`, so the flag is tested again.
  if (self->submitting.value()) co_return;
  if (trimText(oldPassword).empty() || trimText(newPassword).empty()) {
    self->_toasts.error(self->_translate("settings.fill_password"));
    co_return;
  }
  if (newPassword != confirmation) {
    self->_toasts.error(self->_translate("settings.password_mismatch"));
    co_return;
  }
  self->submitting.set(true);
  nlohmann::json body = {{"old_password", oldPassword}, {"new_password", newPassword}};
  auto changed = co_await async::attempt(self->_panel.api().post("user/changePassword", std::move(body)));
  if (!changed) {
    self->_toasts.error(self->_panel.extractErrorMessage(changed.failure(), self->_translate("settings.change_failed")));
    self->submitting.set(false);
    co_return;
  }
  // The sheet goes, and this model with it: nothing of it is touched after the close.
  self->_toasts.success(self->_translate("settings.password_changed"));
  // The call may destroy the model and `_close` with it, so a copy is called instead of the
  // member. `submitting` stays true on this path, which keeps a closing sheet from sending again.
  auto close = self->_close;
  if (close) close();
}

}  // namespace client
