#include "platform/http/client.h"

#include <exception>

#include "platform/async/attempt.h"
#include "platform/http/client_impl.h"

namespace http {
namespace {

glib::Ref<SoupSession> makeSession(const ClientOptions& options) {
  // An explicit resolver in both cases: without one, libsoup would follow the desktop's proxy
  // setting, which may point at our own core.
  std::string proxyUri;
  if (!options.proxy.isDirect()) proxyUri = "http://127.0.0.1:" + std::to_string(options.proxy.port);
  auto resolver = glib::adopt(g_simple_proxy_resolver_new(proxyUri.empty() ? nullptr : proxyUri.c_str(), nullptr));
  // Our own limits do the timing per phase; the session's own would cut across them. libsoup's
  // default of two connections per host would queue a third request behind two slow ones
  // (a route search asks one host several things at once).
  auto session = glib::adopt(soup_session_new_with_options("proxy-resolver", resolver.get(), "timeout", 0u,
                                                           "idle-timeout", 60u, "max-conns-per-host", 16,
                                                           "max-conns", 64, nullptr));
  if (!options.caFile.empty()) {
    GError* raw = nullptr;
    auto database = glib::adopt(g_tls_file_database_new(options.caFile.c_str(), &raw));
    glib::Error error(raw);
    if (!database) throw std::runtime_error("cannot load trust anchors: " + std::string(error->message));
    soup_session_set_tls_database(session.get(), G_TLS_DATABASE(database.get()));
  }
  return session;
}

void applyDefaults(const ClientOptions& options, Request& request) {
  if (request.baseUrl.empty()) request.baseUrl = options.baseUrl;
  for (const auto& [name, value] : options.headers.entries()) {
    if (!request.headers.contains(name)) request.headers.set(name, value);
  }
  if (!request.responseType) request.responseType = options.responseType;
}

// Anything but our own failure or a scope's stop becomes an "unknown" failure with its cause.
Error asError(std::exception_ptr failure, const Request& request) {
  try {
    std::rethrow_exception(failure);
  } catch (const Error& e) {
    return e;
  } catch (...) {
    return Error(ErrorKind::unknown, request, "", std::nullopt, std::current_exception());
  }
}

// The answer once every step has seen it; a step may still turn it into a failure.
async::Task<Response> throughResponseSteps(std::vector<std::shared_ptr<Interceptor>> steps, Response response) {
  for (const auto& step : steps) co_await step->onResponse(response);
  co_return response;
}

async::Task<Response> runExchange(std::shared_ptr<Client::Impl> impl, Request request, bool withSteps) {
  applyDefaults(impl->options, request);
  const Request original = request;
  const auto steps = withSteps ? impl->interceptors : std::vector<std::shared_ptr<Interceptor>>{};
  // A refusal from a request step ends the exchange as it is, without failure steps.
  for (const auto& step : steps) co_await step->onRequest(request);

  async::Outcome<Response> response = co_await async::attempt(transfer(impl, request));
  if (response) {
    response = co_await async::attempt(throughResponseSteps(steps, std::move(*response)));
    if (response) co_return std::move(*response);
  }
  Error error = asError(response.failure(), request);
  error.original = original;
  for (const auto& step : steps) {
    auto handling = step->onError(error);
    std::optional<Response> answered = co_await std::move(handling);
    if (answered) co_return std::move(*answered);
  }
  throw error;
}

}  // namespace

Client::Client(ClientOptions options) : _impl(std::make_shared<Impl>()) {
  _impl->session = makeSession(options);
  _impl->options = std::move(options);
}

Client::~Client() = default;

void Client::addInterceptor(std::shared_ptr<Interceptor> interceptor) {
  _impl->interceptors.push_back(std::move(interceptor));
}

async::Task<Response> Client::send(Request request) { return runExchange(_impl, std::move(request), true); }

async::Task<Response> Client::sendDirect(Request request) {
  return runExchange(_impl, std::move(request), false);
}

const ClientOptions& Client::options() const { return _impl->options; }

SoupSession* Client::session() const { return _impl->session.get(); }

void Client::abort() { soup_session_abort(_impl->session.get()); }

}  // namespace http
