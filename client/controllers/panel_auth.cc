/*
 * Turns passport calls into a stored token, a sent code or a failure text. Sign-in is a chain: the
 * credentials are posted, the token is picked out of the answer's data, and only then does the
 * panel get it to store, so an unusable answer throws before anything is saved. Failures travel up
 * that chain as exceptions for the caller, whereas sendEmailCode ends them in a toast and false.
 */
#include "client/controllers/panel_auth.h"

#include <stdexcept>

#include "client/services/app_logger.h"
#include "client/services/panel_client.h"
#include "platform/async/attempt.h"
#include "platform/prefs/prefs.h"

namespace client {

std::string loginTokenFrom(const std::optional<nlohmann::json>& data) {
  const char* noToken = "服务端未返回有效的 auth_data";
  if (!data || !data->is_object()) throw std::runtime_error(noToken);
  auto it = data->find("auth_data");
  // Only an absent or null auth_data gives way to the token field. An empty text does not:
  // {"auth_data": "", "token": "abc"} passes this line with the empty value and throws further
  // down.
  if (it == data->end() || it->is_null()) it = data->find("token");
  if (it == data->end() || it->is_null()) throw std::runtime_error(noToken);
  if (!it->is_string()) throw std::runtime_error("the sign-in token is not a text");
  std::string token = it->get<std::string>();
  if (token.empty()) throw std::runtime_error(noToken);
  return token;
}

async::Task<std::string> requestLoginToken(PanelClient& panel, std::string email, std::string password) {
  nlohmann::json body = nlohmann::json::object();
  body["email"] = std::move(email);
  body["password"] = std::move(password);
  http::Response answer = co_await panel.api().post("passport/auth/login", std::move(body));
  co_return loginTokenFrom(extractData(answer));
}

async::Task<void> signIn(PanelClient& panel, std::string email, std::string password) {
  std::string token = co_await requestLoginToken(panel, std::move(email), std::move(password));
  co_await panel.saveAuthToken(std::move(token));
}

async::Task<bool> sendEmailCode(PanelClient& panel, std::string email, Translate translate, Toasts toasts) {
  async::Outcome<void> sent = co_await async::attempt(requestEmailCode(panel, std::move(email)));
  if (!sent) {
    appLogger.e("[Auth] send verification code failed: " + failureText(sent.failure()));
    toasts.error(panel.extractErrorMessage(sent.failure(), translate("auth.send_code_failed")));
    co_return false;
  }
  toasts.success(translate("auth.code_sent"));
  co_return true;
}

async::Task<void> requestEmailCode(PanelClient& panel, std::string email) {
  nlohmann::json body = nlohmann::json::object();
  body["email"] = std::move(email);
  http::Response answer = co_await panel.api().post("passport/comm/sendEmailVerify", std::move(body));
  (void)answer;
}

// The type of a held exception shows only when it is thrown again, so it is rethrown and caught on
// the spot; a null pointer skips that and gives false.
bool isLocalWriteFailure(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const prefs::WriteError&) {
    return true;
  } catch (...) {
  }
  return false;
}

// A null pointer and an exception not derived from std::exception both end in the fixed text.
std::string failureText(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown failure";
}

}  // namespace client
