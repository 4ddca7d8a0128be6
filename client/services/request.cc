/*
 * Carries each panel request from ApiClient to the HTTP client and reads what comes back: data,
 * error texts, sign-in status. The client is built at the first request and runs two interceptors,
 * one that encrypts bodies and decodes answers, one that picks the route and adds the headers.
 * They share one PanelParts with the token functions, so a route or token that changes in its
 * state applies to the next request without rebuilding anything. The token is encrypted on disk
 * and plain in memory, and requests read only the copy in memory.
 */
#include "client/services/request.h"

#include <regex>
#include <sys/utsname.h>

#include "app_info/app_info.h"
#include "client/config.h"
#include "client/services/api_route.h"
#include "client/services/app_logger.h"
#include "client/services/crypto_helper.h"
#include "client/services/input_limits.h"
#include "client/services/logout_leftovers.h"
#include "client/services/panel_client_internal.h"
#include "client/services/pref_keys.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"
#include "platform/async/time.h"
#include "platform/json/bounded_json.h"
#include "platform/prefs/prefs.h"

namespace client {

using detail::_apiEncrypt;
using detail::_apiPrefix;
using detail::_apiSecret;
using detail::_bodyAsMap;
using detail::_getOsVersion;
using detail::_newAdapter;

namespace {

// The kind decides the text shown later: messageOf turns a connectionError into the offline or the
// unreachable message, while a refusal of kind `unknown` ends in the caller's fallback.
http::Error rejection(const http::Request& request, std::string message) {
  return http::Error(http::ErrorKind::connectionError, request, std::move(message));
}

// The body decrypted and JSON-decoded, with the text it was decoded from (empty when it is
// not JSON); an answer that needs no decoding comes back as it is.
std::pair<nlohmann::json, std::string> decodedBody(const detail::PanelParts& parts, const nlohmann::json& body) {
  // Without encryption, or with a body that is no string or is empty, the text part stays empty,
  // which tells decodeInPlace to leave jsonText alone.
  if (!_apiEncrypt(parts) || !body.is_string() || body.get_ref<const std::string&>().empty()) return {body, ""};
  std::string plain = CryptoHelper::decryptOrPassthrough(body.get<std::string>(), _apiSecret(parts));
  auto decoded = bounded_json::parse(plain);
  // Text that is not JSON still comes back decrypted, as a JSON string, so that callers can tell
  // it from an object by its type.
  if (decoded.is_discarded()) return {nlohmann::json(std::move(plain)), ""};
  // The text travels along because nlohmann::json sorts the members of an object; _orderedBodyMap
  // parses it again to get the panel's order back.
  return {std::move(decoded), std::move(plain)};
}

void decodeInPlace(const detail::PanelParts& parts, http::Response& response) {
  auto [body, text] = decodedBody(parts, response.body);
  response.body = std::move(body);
  if (!text.empty()) response.jsonText = std::move(text);
}

// Encrypts bodies and decodes answers when the build switches API encryption on.
class BodyEncryption : public http::Interceptor {
 public:
  explicit BodyEncryption(detail::PanelParts& parts) : _parts(parts) {}

  async::Task<void> onRequest(http::Request& request) override {
    if (!_apiEncrypt(_parts)) co_return;
    // The answer will be encrypted text, which the client's default of JSON would not fit; this
    // holds for requests without a body too.
    request.responseType = http::ResponseType::text;
    if (request.body) {
      // A string body is encrypted as it stands, without added quotes; anything else is serialized
      // first. The `replace` handler puts a replacement character where the text is not valid
      // UTF-8, where dump would otherwise throw.
      const std::string text = request.body->is_string()
                                   ? request.body->get<std::string>()
                                   : request.body->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
      request.body = nlohmann::json(CryptoHelper::encrypt(text, _apiSecret(_parts)));
      request.headers.set("Content-Type", "text/plain");
    }
    co_return;
  }
  async::Task<void> onResponse(http::Response& response) override {
    decodeInPlace(_parts, response);
    co_return;
  }
  async::Task<std::optional<http::Response>> onError(http::Error& error) override {
    // Failures carry encrypted bodies as well. Decoding in place and returning none lets the
    // failure travel on with a body that the failure step and messageOf can read.
    if (error.response) decodeInPlace(_parts, *error.response);
    co_return std::nullopt;
  }

 private:
  // A plain reference is enough: the parts own the HTTP client, which holds this interceptor.
  const detail::PanelParts& _parts;
};

// Refuses requests while offline or without a route, points them at the active route and adds
// the client's headers; its failure step is the session-expiry and reroute logic.
class Routing : public http::Interceptor {
 public:
  explicit Routing(detail::PanelParts& parts) : _parts(parts) {}

  async::Task<void> onRequest(http::Request& request) override {
    using namespace std::chrono_literals;
    auto& state = _parts.state;
    // Comes before everything else, so a request made offline neither waits for a route search nor
    // starts one.
    if (state.offlineMode) throw rejection(request, "offline mode");
    // A panel request carries the token: it goes to the active route and nowhere else.
    if (http::isAbsoluteUrl(request.path)) {
      throw http::Error(http::ErrorKind::unknown, request, "absolute URL refused");
    }
    // Signing in during a route search waits for it a little, so the request goes to the
    // route the search finds rather than to one it is about to replace.
    if (request.path.rfind("passport/", 0) == 0 && detail::probeInFlight(_parts)) {
      // After five seconds at most the request goes on. With an active route it uses that one;
      // without one, the probe below joins the search that is still running.
      auto waiting = detail::waitForRunningProbe(&_parts, 5000ms);
      co_await std::move(waiting);
    }
    if (!state.activeApiBase) {
      // Unforced, so within the cool-down after a fruitless search it gives none at once and the
      // request is refused below. The outcome is read from the state, not from the returned value.
      auto found = detail::_probe(&_parts, false);
      (void)co_await std::move(found);
    }
    if (!state.activeApiBase) throw rejection(request, "no reachable API");
    // With the default prefix this gives "<route>/api/v1/", and with an empty prefix "<route>/";
    // the request's path, such as "user/info", has no leading slash.
    request.baseUrl = *state.activeApiBase + "/" + _apiPrefix(_parts);
    // Notes the route this request was sent to, since a search may replace activeApiBase while the
    // request is under way.
    request.options[kOptionRoute] = *state.activeApiBase;
    // userAgentOf fills the cache only when it knows both the version and the system. Otherwise
    // the cache stays empty, and the header below falls back to the bare prefix.
    if (!state.cachedUserAgent) {
      auto agent = detail::userAgentOf(&_parts);
      (void)co_await std::move(agent);
    }
    if (state.cachedUserAgent) request.headers.set("User-Agent", *state.cachedUserAgent);
    else request.headers.set("User-Agent", detail::cfgOf(_parts, "ua").value_or("OrvaneClient"));
    if (!detail::activeRouteTakesCredentials(_parts)) {
      // A plain-http route that discovery found: sign-in and registration would hand it a
      // password, and every other request the token.
      if (request.path.rfind("passport/auth/", 0) == 0 && request.body) {
        throw http::Error(http::ErrorKind::unknown, request, "route not trusted with credentials");
      }
      // Requests without a password still go out on such a route, but leave without the
      // Authorization header.
      co_return;
    }
    // The panel takes the token itself, with no scheme word in front.
    if (state.currentAuthToken) request.headers.set("Authorization", *state.currentAuthToken);
    co_return;
  }
  async::Task<std::optional<http::Response>> onError(http::Error& error) override {
    auto& step = _parts.errorStep;
    if (!step) co_return std::nullopt;
    auto answered = step(error);
    co_return co_await std::move(answered);
  }

 private:
  detail::PanelParts& _parts;
};

http::Client& _createApiClient(detail::PanelParts& parts) {
  using namespace std::chrono_literals;
  auto& slot = parts.http;
  if (!slot) {
    auto options = _newAdapter(parts.limits);
    // These three add to the head, body and size limits that _newAdapter took from the client's
    // InputLimits.
    options.connectTimeout = 10s;
    options.receiveTimeout = 10s;
    options.sendTimeout = 10s;
    options.responseType = http::ResponseType::json;
    slot = std::make_unique<http::Client>(std::move(options));
    // BodyEncryption goes in before Routing because the failure step, which Routing runs, works on
    // a body that is already decoded.
    slot->addInterceptor(std::make_shared<BodyEncryption>(parts));
    slot->addInterceptor(std::make_shared<Routing>(parts));
  }
  return *slot;
}

// Empty when the system call fails; userAgentOf then caches nothing and asks again at the next
// request.
std::string osVersionText() {
  struct utsname name {};
  if (uname(&name) != 0) return {};
  return std::string(name.sysname) + " " + name.release + " " + name.version;
}

// A template because it has to take ordered_json as well as json. Values that are not strings, and
// strings of blanks only, count as none.
template <class Json>
std::optional<std::string> trimmedNonEmpty(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = trimText(value.template get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

}  // namespace

std::optional<nlohmann::json> detail::_bodyAsMap(const nlohmann::json& body) {
  if (body.is_object()) return body;
  if (body.is_string() && !body.get_ref<const std::string&>().empty()) {
    auto decoded = bounded_json::parse(body.get_ref<const std::string&>());
    // Also rules out text that failed to parse and valid JSON of another type, such as a list or a
    // number.
    if (decoded.is_object()) return decoded;
  }
  return std::nullopt;
}

namespace {

// The failure's body as a JSON object with its members in the panel's order: the field errors
// are shown in the order the panel wrote them.
std::optional<nlohmann::ordered_json> _orderedBodyMap(const http::Response& response) {
  // The original text has priority over the parsed body, whose members are already sorted:
  // {"name":1,"code":2} would come back with "code" first.
  const std::string* text = !response.jsonText.empty() ? &response.jsonText
                            : response.body.is_string() ? &response.body.get_ref<const std::string&>()
                                                        : nullptr;
  if (text) {
    if (text->empty()) return std::nullopt;
    auto decoded = bounded_json::parseOrdered(*text);
    if (decoded.is_object()) return decoded;
    return std::nullopt;
  }
  // Last resort when no text was kept: the messages are still found, but in sorted order.
  if (response.body.is_object()) return nlohmann::ordered_json(response.body);
  return std::nullopt;
}

// Field errors win over the general message. With {"errors":{"name":["Taken
// "],"code":"Wrong"},"message":"Invalid"} the result is "Taken" and "Wrong" on two lines;
// "Invalid" is used only if `errors` is missing, is no object or yields no text.
std::optional<std::string> _messageFromBody(const http::Response& response) {
  const auto map = _orderedBodyMap(response);
  if (!map) return std::nullopt;
  if (auto errors = map->find("errors"); errors != map->end() && errors->is_object()) {
    std::vector<std::string> texts;
    const auto take = [&](const nlohmann::ordered_json& v) {
      if (auto t = trimmedNonEmpty(v)) texts.push_back(*t);
    };
    for (const auto& [field, value] : errors->items()) {
      if (value.is_array()) {
        for (const auto& element : value) take(element);
      } else {
        take(value);
      }
    }
    if (!texts.empty()) {
      std::string joined;
      for (const auto& t : texts) joined += (joined.empty() ? "" : "\n") + t;
      return joined;
    }
  }
  // A blank message counts as none, but one with text is returned as the panel wrote it, outer
  // blanks included.
  if (auto message = map->find("message"); message != map->end() && trimmedNonEmpty(*message)) {
    return message->get<std::string>();
  }
  return std::nullopt;
}

// A refusal by the panel (4xx) means the token is no longer accepted; anything else says
// nothing about the token.
LoginStatus loginStatusOfFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const ApiRequestError& e) {
    // So 403 gives loggedOut, while 500, or a failure without any answer, ends in unreachable and
    // says nothing against the token.
    if (e.response && e.response->status >= 400 && e.response->status <= 499) return LoginStatus::loggedOut;
  } catch (...) {
  }
  return LoginStatus::unreachable;
}

http::Request makeRequest(std::string method, std::string path, RequestExtras extras) {
  http::Request request;
  request.method = std::move(method);
  request.path = std::move(path);
  request.headers = std::move(extras.headers);
  request.options = std::move(extras.options);
  return request;
}

}  // namespace

std::string toString(LoginStatus status) {
  switch (status) {
    case LoginStatus::loggedIn: return "LoginStatus.loggedIn";
    case LoginStatus::loggedOut: return "LoginStatus.loggedOut";
    case LoginStatus::unreachable: return "LoginStatus.unreachable";
  }
  // Reached only by a value outside the enumeration.
  return "LoginStatus.unreachable";
}

std::optional<std::string> detail::cfgOf(const PanelParts& parts, const std::string& key) {
  // Entries given by the owner replace the build configuration entirely: a key they lack is none,
  // even if the build has it. Of duplicate keys the first counts.
  if (const auto& entries = parts.config) {
    for (const auto& [k, v] : *entries) {
      if (k == key) return v;
    }
    return std::nullopt;
  }
  return config()[key];
}

std::optional<std::string> PanelClient::cfg(const std::string& key) const { return detail::cfgOf(*_parts, key); }

std::string detail::_apiPrefix(const PanelParts& parts) {
  std::string prefix = cfgOf(parts, "api_prefix").value_or("api/v1/");
  // Strips the slashes at both ends and adds one at the end, so "/api/v2//" becomes "api/v2/". A
  // prefix that is empty or only slashes becomes "", which keeps a double slash out of the base
  // URL.
  const auto first = prefix.find_first_not_of('/');
  if (first == std::string::npos) return "";
  const auto last = prefix.find_last_not_of('/');
  return prefix.substr(first, last - first + 1) + "/";
}

std::string detail::_apiSecret(const PanelParts& parts) { return cfgOf(parts, "api_secret").value_or(""); }

bool detail::_apiEncrypt(const PanelParts& parts) {
  // Only the exact text "true" switches encryption on, and only together with a secret; "1" or
  // "True" leaves bodies plain.
  return cfgOf(parts, "api_encrypt") == "true" && !_apiSecret(parts).empty();
}

std::string detail::_getOsVersion(const std::string& text) {
  static const std::regex version(R"((\d+\.\d+(?:\.\d+)?))");
  std::smatch match;
  // Takes the first match from the left: "Linux 6.8.0-45-generic" gives "6.8.0", and "Linux
  // 6.8-rc1" gives "6.8". Text without such a number is returned whole.
  if (std::regex_search(text, match, version)) return match[1].str();
  return text;
}

http::ClientOptions detail::_newAdapter(const InputLimits& limits) {
  // A pool of its own, certificates checked as the system checks them, and explicitly direct:
  // the desktop's proxy may be our own core. However the peer paces or sizes its answer, it
  // ends within the overall limits and the size cap of a panel answer.
  http::ClientOptions options;
  options.proxy = http::Proxy::direct();
  options.headTimeout = limits.apiHead;
  options.bodyTimeout = limits.apiBody;
  options.maxBodyBytes = limits.apiMaxBytes;
  return options;
}

http::Client& ApiClient::http() { return _createApiClient(*_parts); }

async::Task<http::Response> ApiClient::send(http::Request request) {
  auto sending = _createApiClient(*_parts).send(std::move(request));
  co_return co_await std::move(sending);
}

async::Task<http::Response> ApiClient::get(std::string path, Query query, RequestExtras extras) {
  http::Request request = makeRequest("GET", std::move(path), std::move(extras));
  request.query = std::move(query);
  // Not a coroutine itself: the request is complete before the task exists, and `send` takes it by
  // value, so nothing refers to the arguments of this call.
  return send(std::move(request));
}

async::Task<http::Response> ApiClient::post(std::string path, std::optional<nlohmann::json> body,
                                            RequestExtras extras) {
  http::Request request = makeRequest("POST", std::move(path), std::move(extras));
  request.body = std::move(body);
  return send(std::move(request));
}

namespace {

// The text of a translation key through the client's lookup; the key itself without one.
std::string lookUpTextOf(const detail::PanelParts& parts, const std::string& key) {
  const auto& lookup = parts.textLookup;
  return lookup ? lookup(key) : key;
}

}  // namespace

std::string PanelClient::lookUpText(const std::string& key) const { return lookUpTextOf(*_parts, key); }

async::Task<std::string> PanelClient::buildUserAgent() { return detail::userAgentOf(_parts.get()); }

async::Task<std::string> detail::userAgentOf(PanelParts* parts) {
  auto& state = parts->state;
  if (state.cachedUserAgent) co_return *state.cachedUserAgent;
  const std::string prefix = cfgOf(*parts, "ua").value_or("OrvaneClient");
  const std::string& version = app_info::version();
  const std::string system = osVersionText();
  if (version.empty() || system.empty()) co_return prefix;  // tried again at the next request
  // For example "OrvaneClient/v1.4.0 linux 6.8.0". Once set, it is kept in the state and used for
  // every later request.
  state.cachedUserAgent = prefix + "/v" + version + " linux " + _getOsVersion(system);
  co_return *state.cachedUserAgent;
}

namespace {

// The copy in memory wins; the store is read only without one. A stored value starting with "f1:"
// is decrypted with the local key, any other is taken as it stands.
async::Task<std::optional<std::string>> tokenOf(detail::PanelParts* parts) {
  auto& state = parts->state;
  if (state.currentAuthToken) co_return state.currentAuthToken;
  std::optional<std::string> token = parts->prefs.find(prefkeys::authToken);
  if (token && token->rfind("f1:", 0) == 0) {
    auto keying = localCacheKey();
    const std::string key = co_await std::move(keying);
    try {
      token = CryptoHelper::decryptLocal(*token, key);
    } catch (const std::exception&) {
      // A token that cannot be decrypted reads as none, so the user counts as signed out instead
      // of every caller having to handle an exception. The stored entry stays.
      token.reset();
    }
  }
  state.currentAuthToken = token;
  co_return token;
}

// Memory takes the token last, after the encrypted copy has been written: an exception at any
// earlier step leaves currentAuthToken as it was, and the caller gets the error.
async::Task<void> savedToken(detail::PanelParts* parts, std::string token) {
  auto& state = parts->state;
  // What an earlier logout left (another user's offline cache) goes before a new session begins.
  co_await removeLogoutLeftovers(parts->owner);
  auto keying = localCacheKey();
  const std::string key = co_await std::move(keying);
  const std::string stored = CryptoHelper::encryptLocal(token, key);
  auto& store = parts->prefs;
  // Waits for the write itself and catches its failure as a value, so that the entry can be
  // removed before the error is passed on.
  async::Outcome<void> written = co_await async::attempt(store.set(prefkeys::authToken, stored).join());
  if (!written) {
    // Not signed in: nothing of the session may stay in memory for a later write to carry.
    store.remove(prefkeys::authToken);
    written.rethrow();
  }
  state.currentAuthToken = token;
  // Re-arms notifySessionExpired, which acts once per sign-in; left set, the flag would keep the
  // end of this new session from being handled.
  state.sessionExpiryNotified = false;
}

}  // namespace

// The task works on a bare pointer to the parts, as do the other members here that pass
// `_parts.get()`, so the client has to outlive it.
async::Task<std::optional<std::string>> PanelClient::getAuthToken() { return tokenOf(_parts.get()); }

async::Task<void> PanelClient::saveAuthToken(std::string token) {
  return savedToken(_parts.get(), std::move(token));
}

async::Task<void> PanelClient::clearAuthToken() { return detail::clearTokenOf(_parts.get()); }

async::Task<void> detail::clearTokenOf(PanelParts* parts) {
  // Memory first: requests stop carrying the token at once, even while the removal from the store
  // is pending or if it fails.
  parts->state.currentAuthToken.reset();
  auto removing = parts->prefs.remove(prefkeys::authToken);
  co_await std::move(removing);
}

// None means that the body is no object or has no `data` member; a `data` of null comes back as a
// JSON null, which callers have to tell apart from none.
std::optional<nlohmann::json> extractData(const http::Response& response) {
  if (!response.body.is_object()) return std::nullopt;
  auto it = response.body.find("data");
  if (it == response.body.end()) return std::nullopt;
  return *it;
}

namespace {

// The order sets the priority: the offline text first, then the panel's own words, then timeout
// and unreachable. A 422 with the message "Taken" shows "Taken"; a 500 whose body is no JSON
// object shows the fallback.
std::string messageOf(const detail::PanelParts& parts, const std::exception& error, const std::string& fallback) {
  const auto* failure = dynamic_cast<const ApiRequestError*>(&error);
  if (!failure) return fallback;
  if (parts.state.offlineMode && failure->kind == http::ErrorKind::connectionError) {
    return lookUpTextOf(parts, "network.offline_mode");
  }
  if (failure->response) {
    if (auto message = _messageFromBody(*failure->response)) return *message;
  }
  if (failure->timedOut()) return lookUpTextOf(parts, "network.timeout");
  if (failure->kind == http::ErrorKind::connectionError) return lookUpTextOf(parts, "network.unreachable");
  return fallback;
}

std::string messageOf(const detail::PanelParts& parts, std::exception_ptr error, const std::string& fallback) {
  // Rethrowing a null pointer is undefined behaviour, so it has to be caught here.
  if (!error) return fallback;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return messageOf(parts, e, fallback);
  } catch (...) {
    return fallback;
  }
}

}  // namespace

std::string PanelClient::extractErrorMessage(const std::exception& error, const std::string& fallback) {
  return messageOf(*_parts, error, fallback);
}

std::string PanelClient::extractErrorMessage(std::exception_ptr error, const std::string& fallback) {
  return messageOf(*_parts, std::move(error), fallback);
}

namespace {

async::Task<LoginStatus> loginStatusOf(detail::PanelParts* parts) {
  // Loading does more than test for a token: it also puts it in memory, where Routing::onRequest
  // picks it up for the request below.
  auto loading = tokenOf(parts);
  auto token = co_await std::move(loading);
  // Without a token the answer is known, and the panel is not asked.
  if (!token) co_return LoginStatus::loggedOut;
  RequestExtras extras;
  extras.options[kOptionSkipSessionCheck] = true;
  auto asked = co_await async::attempt(parts->api.get("user/info", Query(), std::move(extras)));
  // An answer that arrives without a failure counts as signed in only with status 200; 204, for
  // instance, gives loggedOut.
  if (asked) co_return asked->status == 200 ? LoginStatus::loggedIn : LoginStatus::loggedOut;
  co_return loginStatusOfFailure(asked.failure());
}

}  // namespace

async::Task<LoginStatus> PanelClient::checkLoginStatus() { return loginStatusOf(_parts.get()); }

}  // namespace client
