#pragma once
// The panel's passport calls shared by the sign-in, registration and password-reset screens.
// Callers pass the texts as the user typed them after their own trimming: passwords are never
// trimmed here or anywhere on the way.
#include <exception>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/async/task.h"

namespace client {

class PanelClient;

// The sign-in token of a "passport/auth/login" answer's data: its `auth_data` when that is
// present and not null, else its `token`. Throws when there is no usable token (absent, empty
// or not a text); the text of that failure goes only to the log.
std::string loginTokenFrom(const std::optional<nlohmann::json>& data);

// Posts "passport/auth/login" through `panel` and gives the token of the answer.
async::Task<std::string> requestLoginToken(PanelClient& panel, std::string email, std::string password);

// Signs in and stores the token in `panel` for all later requests.
async::Task<void> signIn(PanelClient& panel, std::string email, std::string password);

// Posts "passport/comm/sendEmailVerify" for the address.
async::Task<void> requestEmailCode(PanelClient& panel, std::string email);
// The same for the code buttons: the outcome shown as a toast on `toasts` ("auth.code_sent", or
// the panel's message with "auth.send_code_failed" as fallback); true when the code went out.
async::Task<bool> sendEmailCode(PanelClient& panel, std::string email, Translate translate, Toasts toasts);

// The text of a failure for the log line ("[Auth] login failed: " + this).
std::string failureText(std::exception_ptr error);
// The failure is this computer's: a preference write refused by a full or read-only disk.
bool isLocalWriteFailure(std::exception_ptr error);

}  // namespace client
