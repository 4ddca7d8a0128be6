#include "client/services/ip_location.h"

#include <stdexcept>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "app_info/app_info.h"
#include "client/services/app_logger.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/cancel.h"
#include "platform/async/gio.h"
#include "platform/async/time.h"
#include "platform/glib/handles.h"
#include "platform/json/bounded_json.h"

namespace client {
namespace {

using StreamRef = glib::Ref<GInputStream>;

constexpr const char* kLocationTag = "[IpLocationService] ";
constexpr const char* kFirstQuery = "/json/?fields=query,lat,lon,country,city&lang=zh-CN";
constexpr const char* kSecondPath = "/geoip";
constexpr gsize kChunk = 8 * 1024;

std::string setting(const char* key) {
  const auto& section = app_info::section("ip_location");
  const auto it = section.find(key);
  return it != section.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A session of its own for one lookup: every connection goes through the HTTP proxy on the
// loopback port (never direct, never the desktop's proxy), certificates are checked as the
// system checks them, and every socket wait (the connection, the answer's head, each read)
// has the phase limit.
glib::Ref<SoupSession> proxiedSession(int port) {
  const std::string proxy = "http://127.0.0.1:" + std::to_string(port);
  auto resolver = glib::adopt(g_simple_proxy_resolver_new(proxy.c_str(), nullptr));
  return glib::adopt(soup_session_new_with_options(
      "proxy-resolver", resolver.get(), "timeout", static_cast<guint>(IpLocationService::kPhaseLimit.count()),
      "max-conns-per-host", 1, nullptr));
}

// Built outside the coroutine: the awaiters keep these callables (GCC 12 has mishandled lambdas
// made inside coroutine frames). The message is kept by the lambda until the call ends.
auto locationSendStart(SoupSession* session, glib::Ref<SoupMessage>* message) {
  return [session, message](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
    soup_session_send_async(session, message->get(), G_PRIORITY_DEFAULT, cancel, done, data);
  };
}

auto locationSendFinish() {
  return [](GObject* source, GAsyncResult* result, GError** error) {
    return StreamRef(soup_session_send_finish(SOUP_SESSION(source), result, error));
  };
}

auto readStart(GInputStream* stream) {
  return [stream](GCancellable* cancel, GAsyncReadyCallback done, gpointer data) {
    g_input_stream_read_bytes_async(stream, kChunk, G_PRIORITY_DEFAULT, cancel, done, data);
  };
}

auto readFinish() {
  return [](GObject* source, GAsyncResult* result, GError** error) {
    return glib::Ref<GBytes>(g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, error));
  };
}

// The body of a 200 answer, none for another status. Throws on network failures, an answer
// over the size limit and malformed UTF-8.
async::Task<std::optional<std::string>> exchange(std::string url, int port) {
  if (port <= 0 || port > 65535) throw std::invalid_argument("no proxy port");
  auto session = proxiedSession(port);
  auto message = glib::adopt(soup_message_new("GET", url.c_str()));
  if (!message) throw std::invalid_argument("invalid URL");
  auto start = locationSendStart(session.get(), &message);
  auto finish = locationSendFinish();
  StreamRef stream = co_await async::gio<StreamRef>(start, finish);
  if (soup_message_get_status(message.get()) != SOUP_STATUS_OK) co_return std::nullopt;

  std::string body;
  for (;;) {
    auto readS = readStart(stream.get());
    auto readF = readFinish();
    glib::Ref<GBytes> chunk = co_await async::gio<glib::Ref<GBytes>>(readS, readF);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(chunk.get(), &size));
    if (size == 0) break;
    if (body.size() + size > IpLocationService::kMaxAnswerBytes) {
      throw std::runtime_error("answer larger than " + std::to_string(IpLocationService::kMaxAnswerBytes) + " bytes");
    }
    body.append(data, size);
  }
  if (!isValidUtf8(body)) throw std::runtime_error("answer is not UTF-8 (" + std::to_string(body.size()) + " bytes)");
  co_return body;
}

// Latitude and longitude must be numbers when present; the texts must be texts when present.
// A null counts as missing.
std::optional<double> coordinate(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_number()) throw std::runtime_error(std::string("\"") + key + "\" is not a number");
  return it->get<double>();
}

std::string text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (!it->is_string()) throw std::runtime_error(std::string("\"") + key + "\" is not a text");
  return it->get<std::string>();
}

struct Members {
  const char* ip;
  const char* latitude;
  const char* longitude;
};

// The answer's content never reaches the log, only what was wrong with it.
std::optional<IpLocation> locationOf(const std::string& body, const Members& members) {
  const nlohmann::json answer = bounded_json::parse(body);
  if (answer.is_discarded()) throw std::runtime_error("answer is not JSON (" + std::to_string(body.size()) + " bytes)");
  if (!answer.is_object()) throw std::runtime_error("answer is not an object");
  const auto latitude = coordinate(answer, members.latitude);
  const auto longitude = coordinate(answer, members.longitude);
  std::string ip = text(answer, members.ip);
  std::string country = text(answer, "country");
  std::string city = text(answer, "city");
  if (!latitude || !longitude) return std::nullopt;
  return IpLocation{std::move(ip), *latitude, *longitude, std::move(country), std::move(city)};
}

// The body of a 200 answer as strict UTF-8, or none.
async::Task<std::optional<std::string>> httpGet(std::string url, int port) {
  std::string failure;
  try {
    auto bounded = async::withTimeout(exchange(url, port), IpLocationService::kAnswerLimit);
    co_return co_await std::move(bounded);
  } catch (const async::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  appLogger.d(kLocationTag + std::string("HTTP GET ") + url + " failed: " + failure);
  co_return std::nullopt;
}

async::Task<std::optional<IpLocation>> lookUp(std::string url, int port, Members members, std::string service) {
  auto getting = httpGet(url, port);
  const std::optional<std::string> body = co_await std::move(getting);
  if (!body) co_return std::nullopt;
  try {
    co_return locationOf(*body, members);
  } catch (const std::exception& e) {
    appLogger.d(kLocationTag + service + " lookup failed: " + e.what());
  }
  co_return std::nullopt;
}

// The first service, then the second when the first gives nothing.
async::Task<std::optional<IpLocation>> lookUpEither(IpLocationService::Services services, int port) {
  auto first = lookUp(services.first + kFirstQuery, port, Members{"query", "lat", "lon"}, "first service");
  std::optional<IpLocation> found = co_await std::move(first);
  if (found) co_return found;
  appLogger.d(std::string(kLocationTag) + "first service gave no location, asking the second");
  auto second = lookUp(services.second + kSecondPath, port, Members{"ip", "latitude", "longitude"}, "second service");
  co_return co_await std::move(second);
}

}  // namespace

std::string IpLocation::toString() const {
  return "IpLocation(" + ip + ", " + country + " " + city + ", " + formatDouble(latitude) + "/" +
         formatDouble(longitude) + ")";
}

IpLocationService::IpLocationService() : _services{setting("first_service"), setting("second_service")} {}

async::Task<std::optional<IpLocation>> IpLocationService::fetch(int port) const { return lookUpEither(_services, port); }

}  // namespace client
