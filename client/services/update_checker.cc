/*
 * Fetches update information for a silent automatic check and for a manual one that reports by
 * toast. The manual check first asks the panel for the subscription token; the automatic one is
 * handed it. Both then go through fetchVersionData, which picks a custom URL or the panel's
 * endpoint. Ordinary request and parsing failures in either fetcher are logged and become an empty
 * result, while cancellation passes through to the caller.
 */
#include "client/services/update_checker.h"

#include <chrono>
#include <optional>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "client/services/app_logger.h"
#include "client/services/crypto_helper.h"
#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "platform/async/cancel.h"
#include "platform/http/client.h"
#include "platform/json/bounded_json.h"

namespace client {

using detail::_apiSecret;
using detail::_newAdapter;

namespace {

constexpr const char* kUpdateTag = "[UpdateChecker] ";

// The "data" object of a panel answer, or none.
std::optional<nlohmann::json> dataObject(const http::Response& response) {
  // An answer whose data is an array, a text or a number counts as having none.
  auto data = extractData(response);
  if (data && data->is_object()) return data;
  return std::nullopt;
}

// The subscription token of a "user/getSubscribe" answer: missing or null is empty; anything
// but a text is a failure of the check.
std::string tokenOf(const nlohmann::json& data) {
  const auto it = data.find("token");
  if (it == data.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error("the subscription token is not a text");
  return it->get<std::string>();
}

void toast(const PanelClient& panel, const ScreenContext& context, const Toasts& toasts,
           void (Toasts::*show)(const std::string&) const, const char* key) {
  // An empty context counts as a closed screen. It is asked at the moment of showing, after the
  // awaits, because the screen may have closed meanwhile.
  if (context && context()) (toasts.*show)(panel.lookUpText(key));
}

// Log lines give a text's size in place of its content.
std::string bytes(const std::string& text) { return std::to_string(text.size()) + " bytes"; }

// The update information, or none.
async::Task<std::optional<nlohmann::json>> fetchVersionData(PanelClient* panel, std::string subscriptionToken);
async::Task<std::optional<nlohmann::json>> fetchFromV2board(PanelClient* panel, std::string subscriptionToken);
async::Task<std::optional<nlohmann::json>> fetchFromCustomUrl(PanelClient* panel, std::string url,
                                                              std::string password);

}  // namespace

// The checker is used only up to the first suspension: it may go while a check runs. The panel
// client outlives it.
async::Task<void> UpdateChecker::check(PanelClient& panel, ScreenContext context, std::string subscriptionToken) {
  (void)context;  // nothing is shown on this desktop
  if (_autoChecked) co_return;
  // Set before the first suspension, so a second call made while this check is still running
  // returns at once.
  _autoChecked = true;
  try {
    auto fetching = fetchVersionData(&panel, std::move(subscriptionToken));
    (void)co_await std::move(fetching);
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    appLogger.d(kUpdateTag + std::string("auto check failed: ") + e.what());
  }
}

async::Task<void> UpdateChecker::manualCheck(PanelClient& panelClient, ScreenContext context, Toasts toasts) {
  PanelClient* panel = &panelClient;
  std::string failure;
  try {
    auto asking = panel->api().get("user/getSubscribe");
    const http::Response answer = co_await std::move(asking);
    const auto data = dataObject(answer);
    // No data object and no token end alike in an empty string, and the user is told that
    // subscription information is missing.
    const std::string token = data ? tokenOf(*data) : std::string();
    if (token.empty()) {
      toast(*panel, context, toasts, &Toasts::info, "update.no_subscribe_info");
      co_return;
    }
    auto fetching = fetchVersionData(panel, token);
    const auto version = co_await std::move(fetching);
    // Only the presence of the information counts; its content is not read. The fetchers turn
    // their own failures into none, so a failed version request shows "update.check_failed",
    // whereas a failed subscription request or a token that is not a text throws and ends in
    // "update.check_retry".
    if (version) toast(*panel, context, toasts, &Toasts::success, "update.already_latest");
    else toast(*panel, context, toasts, &Toasts::info, "update.check_failed");
    co_return;
  } catch (const async::Cancelled&) {
    // Cancellation must leave before the general handler, or an abandoned check could be logged
    // and shown as a failure.
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  appLogger.d(kUpdateTag + std::string("manual check failed: ") + failure);
  toast(*panel, context, toasts, &Toasts::error, "update.check_retry");
}

namespace {

async::Task<std::optional<nlohmann::json>> fetchVersionData(PanelClient* panel, std::string subscriptionToken) {
  // A missing setting and an empty one both select the panel's endpoint.
  const std::string url = panel->cfg("update_url").value_or("");
  // On this path the subscription token is dropped; the API secret goes along as the password for
  // decrypting the answer.
  if (!url.empty()) return fetchFromCustomUrl(panel, url, _apiSecret(detail::partsOf(*panel)));
  return fetchFromV2board(panel, std::move(subscriptionToken));
}

async::Task<std::optional<nlohmann::json>> fetchFromV2board(PanelClient* panel, std::string subscriptionToken) {
  std::string failure;
  try {
    Query query;
    query.emplace_back("token", std::move(subscriptionToken));
    auto asking = panel->api().get("client/app/getVersion", std::move(query));
    const http::Response answer = co_await std::move(asking);
    // Here the information is the answer's data object, whereas a custom URL delivers it as the
    // whole document.
    co_return dataObject(answer);
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    // The failure's text names the path without its query, so the token stays out of the log.
    failure = e.what();
  }
  appLogger.d(kUpdateTag + std::string("v2board version check failed: ") + failure);
  co_return std::nullopt;
}

// The strings are taken by value so that they live in the coroutine's frame across its
// suspensions.
async::Task<std::optional<nlohmann::json>> fetchFromCustomUrl(PanelClient* panel, std::string url,
                                                              std::string password) {
  using namespace std::chrono_literals;
  std::string failure;
  try {
    auto building = panel->buildUserAgent();
    const std::string agent = co_await std::move(building);
    // A client of its own: none of the panel pipeline's steps, direct like every client here.
    http::ClientOptions options = _newAdapter(panel->limits());
    options.connectTimeout = 5s;
    options.receiveTimeout = 5s;
    // The body is wanted as text because it may have to be decrypted before it can be parsed as
    // JSON.
    options.responseType = http::ResponseType::text;
    options.headers.set("User-Agent", agent);
    http::Client client(std::move(options));
    http::Request request;
    request.path = url;
    auto asking = client.send(std::move(request));
    const http::Response answer = co_await std::move(asking);
    // Any other status, 204 included, gives none without a log line.
    if (answer.status != 200) co_return std::nullopt;
    // The answer may be encrypted update information: only its size reaches the log.
    std::string text = answer.body.is_string() ? answer.body.get<std::string>() : answer.body.dump();
    appLogger.d(kUpdateTag + std::string("raw response: ") + bytes(text));
    // Without a password, or when the body did not arrive as a string, the text goes to the parser
    // unchanged.
    if (answer.body.is_string() && !password.empty()) {
      text = CryptoHelper::decryptOrPassthrough(text, password);
      appLogger.d(kUpdateTag + std::string("decrypted: ") + bytes(text));
    }
    const nlohmann::json decoded = bounded_json::parse(text);
    // Caught by the handler below, so it ends as a log line and none; the message carries the
    // size, not the text.
    if (decoded.is_discarded()) throw std::runtime_error("the answer is not JSON (" + bytes(text) + ")");
    // Valid JSON of another kind, such as [] or 5, gives none without a log line.
    if (decoded.is_object()) co_return decoded;
    co_return std::nullopt;
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  appLogger.d(kUpdateTag + std::string("custom update URL request failed: ") + failure);
  co_return std::nullopt;
}

}  // namespace

}  // namespace client
