/*
 * Finds the panel base URL by racing probes of candidates from several sources, and keeps the
 * winner as the active route with an encrypted copy in the preferences. One Search object carries
 * a search: sources hand their URLs to race, probes run side by side, and the first usable answer,
 * or the end of the work without one, fills the slot that _runProbe waits for. The panel parts
 * hold what outlives a search: the handle of the running one, which later callers join, its
 * generation number and the time of the last failure. Restoring reads the cached record instead of
 * probing, and refuses it when the settings' fingerprint differs.
 */
#include "client/services/api_route.h"

#include <memory>
#include <set>
#include <utility>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "app_info/app_info.h"
#include "client/config.h"
#include "client/services/app_logger.h"
#include "client/services/crypto_helper.h"
#include "client/services/input_limits.h"
#include "client/services/panel_client_internal.h"
#include "client/services/pref_keys.h"
#include "client/services/request.h"
#include "client/services/singbox/text_forms.h"
#include "platform/async/attempt.h"
#include "platform/async/clock.h"
#include "platform/async/completion.h"
#include "platform/async/event.h"
#include "platform/async/scope.h"
#include "platform/async/time.h"
#include "platform/http/cancel_token.h"
#include "platform/http/client.h"
#include "platform/json/bounded_json.h"
#include "platform/prefs/prefs.h"

namespace client {

using detail::_apiEncrypt;
using detail::_apiPrefix;
using detail::_apiSecret;
using detail::_newAdapter;
using detail::_probe;

namespace {

using SiteAndBase = std::optional<std::pair<nlohmann::json, std::string>>;

// Declared ahead because a Search owns its look-ups while a look-up points back at its Search.
struct TxtLookup;

// Start slots of one look-up, at 0, 1, 2, 3 and 4 seconds. Resolvers configured past the fifth are
// not asked.
constexpr int kResolverCount = 5;


const nlohmann::ordered_json& routeSection() { return app_info::section("route"); }

// An entry that is missing or not a string gives the fixed fallback.
std::string resolverUserAgent() {
  const auto& section = routeSection();
  auto it = section.find("resolver_user_agent");
  return it != section.end() && it->is_string() ? it->get<std::string>() : "Mozilla/5.0";
}

// What a failure log line may say: the kind and status, never the URL (its path holds the
// build's secret prefix) or anything the server sent.
std::string failureSummary(std::exception_ptr failure) {
  // Rethrowing recovers the stored exception's type. An error that came with a response reads as
  // the kind's name, a space and the status, such as 502.
  try {
    std::rethrow_exception(failure);
  } catch (const http::Error& e) {
    std::string text = http::kindName(e.kind);
    if (e.response) text += " " + std::to_string(e.response->status);
    return text;
  } catch (const std::exception& e) {
    return "unexpected failure";
  } catch (...) {
    return "unexpected failure";
  }
}

// Preference and decryption failures of our own files: their texts name no secret.
void logWarning(const std::string& prefix, std::exception_ptr failure) {
  // Unlike failureSummary, this logs the exception's own text, so failures of requests belong
  // there and not here.
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    appLogger.w(prefix + e.what());
  } catch (...) {
    appLogger.w(prefix + "unexpected failure");
  }
}

// A stopped request can surface as an HTTP error of the cancel kind or as async::Cancelled.
// Callers use this to stay quiet about requests that ended because the search was over.
bool isCancel(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const http::Error& e) {
    return e.kind == http::ErrorKind::cancel;
  } catch (const async::Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

// A text body JSON-decoded; an already decoded body as it is. Undecodable text gives a
// discarded value.
nlohmann::json decodedJson(const nlohmann::json& body, bool decrypt, const std::string& secret) {
  // _runProbe asks for text when encryption is on, so an encrypted answer gets as far as the
  // decryption below. A body the client has already decoded leaves here, whatever decrypt says.
  if (!body.is_string()) return body;
  std::string text = body.get<std::string>();
  if (decrypt) text = CryptoHelper::decryptOrPassthrough(text, secret);
  return bounded_json::parse(text);
}

// One route search: its own client and cancel token, the candidates already raced and the
// result slot. Every coroutine of the search runs in its scope, declared last so that it stops
// them before anything they point at goes.
struct Search {
  // The searching client's settings, read as the search starts.
  std::string apiPrefix;
  std::string secret;
  bool encrypt = false;
  std::vector<std::string> resolvers;
  // However long the lists are, a search weighs this many candidates and no more.
  std::size_t maxCandidates = 0;
  // Shared by the probes, DNS queries and list downloads of this search, so one abort reaches them
  // together.
  std::unique_ptr<http::Client> client;
  std::shared_ptr<http::CancelToken> token = std::make_shared<http::CancelToken>();
  // Two levels: an empty outer optional means the search is still open, while a slot holding
  // nullopt means it ended without a route.
  std::optional<SiteAndBase> slot;
  std::set<std::string> tried;
  // Counts a source from collect until its URLs have been handed to race.
  int pendingSources = 0;
  int runningProbes = 0;
  bool collecting = true;  // no settling while the sources are still being started
  // Counts candidates weighed, not probes started: unusable and repeated ones are included.
  std::size_t considered = 0;
  bool overLimitLogged = false;
  async::Event filled;
  // Owned here and not by the coroutine that creates them, because timers and resolver coroutines
  // hold raw pointers to a look-up and may outlast its answer.
  std::vector<std::unique_ptr<TxtLookup>> lookups;
  async::Scope scope;

  // The first result stands and later ones are dropped. The slot is filled before the event is
  // set, so whoever wakes finds it there.
  void fill(SiteAndBase result) {
    if (slot) return;
    slot = std::move(result);
    filled.set();
  }
  // Ends the search empty-handed once nothing is left that could still bring a route. It has to be
  // called after either count goes down: with one source pending and no probe running it does
  // nothing, and the call after that source ends fills the slot with nullopt.
  void settle() {
    if (!collecting && pendingSources == 0 && runningProbes == 0 && !slot) fill(std::nullopt);
  }
  void collect(async::Task<std::vector<std::string>> source);
  void race(const std::string& url);
};

// The TXT look-up of one domain: resolvers started a second apart until one gives candidates.
struct TxtLookup {
  Search* search = nullptr;
  std::string domain;
  // Slots that have not yet come back with nothing; at zero the look-up ends with an empty list.
  int remaining = kResolverCount;
  bool finished = false;
  std::vector<async::Timer> starts;
  async::Completion<std::vector<std::string>> done;

  // The first call decides. Resolvers not yet started are called off; those already asking run on,
  // and resolverRun drops what they bring. Setting done wakes _fetchTxtCandidates.
  void finish(std::vector<std::string> urls) {
    if (finished) return;
    finished = true;
    for (auto& timer : starts) timer.cancel();
    done.set(std::move(urls));
  }
  void startResolver(int index);
};

// Asks one base for its site configuration; nullopt means the candidate is out. The path has a
// slash before the prefix but none after it, so a prefix has to bring its own: p/ gives the base
// followed by /p/guest/comm/config, and an empty prefix gives the base followed by
// /guest/comm/config.
async::Task<std::optional<nlohmann::json>> _probeApi(Search* search, std::string base) {
  http::Client& client = *search->client;
  http::Request request;
  request.path = base + "/" + search->apiPrefix + "guest/comm/config";
  const std::shared_ptr<http::CancelToken> token = search->token;
  request.cancelToken = token;
  appLogger.i("[API] probing: " + routeHost(base));
  // attempt turns a thrown failure into a value, so a dead candidate counts as a miss and raceRun
  // still reaches its bookkeeping.
  auto sending = async::attempt(client.send(std::move(request)));
  auto response = co_await std::move(sending);
  const auto& failure = response.failure();
  if (failure) {
    if (!isCancel(failure)) appLogger.e("[API] probe failed (" + routeHost(base) + "): " + failureSummary(failure));
    co_return std::nullopt;
  }
  if (response->status != 200) co_return std::nullopt;
  const nlohmann::json body = decodedJson(response->body, search->encrypt, search->secret);
  if (body.is_discarded()) {
    appLogger.e("[API] probe failed (" + routeHost(base) + "): answer is not JSON");
    co_return std::nullopt;
  }
  if (!body.is_object()) co_return std::nullopt;
  // The configuration may come wrapped: an object under "data" is taken out and returned. With no
  // "data", or one that is not an object, the whole answer is the configuration.
  if (auto data = body.find("data"); data != body.end() && data->is_object()) co_return *data;
  co_return body;
}

async::Task<void> collectRun(Search* search, async::Task<std::vector<std::string>> source) {
  auto collected = co_await async::attempt(std::move(source));
  // Sources report their own failures and give empty lists; anything else ends the source.
  const std::vector<std::string> urls = collected ? std::move(*collected) : std::vector<std::string>{};
  // The source still counts as pending while its URLs are raced. Were the count lowered first, a
  // probe that ended at once could settle the search as empty with candidates still to come.
  for (const auto& url : urls) search->race(url);
  --search->pendingSources;
  search->settle();
}

async::Task<void> raceRun(Search* search, std::string url) {
  // Another probe may have won between the spawn and this point, which saves the request. The slot
  // is looked at again after the wait, since other probes go on meanwhile.
  if (!search->slot) {
    auto probing = _probeApi(search, url);
    auto site = co_await std::move(probing);
    if (site && !search->slot) search->fill(std::make_pair(std::move(*site), url));
  }
  // Reached for a skipped probe too, because race has already counted it.
  --search->runningProbes;
  search->settle();
}

void Search::collect(async::Task<std::vector<std::string>> source) {
  // Counted before the spawn, so that the number is right even if the source runs to its end
  // inside it.
  ++pendingSources;
  scope.spawn(collectRun(this, std::move(source)), "route source");
}

// Takes one candidate into the race, or drops it when the search is decided, the limit is reached,
// the URL is unusable or it was raced before.
void Search::race(const std::string& url) {
  if (slot) return;
  const std::size_t limit = maxCandidates;
  // With a limit of 3, the fourth candidate writes the warning and the fifth returns silently.
  if (considered == limit) {
    if (!overLimitLogged) {
      overLimitLogged = true;
      appLogger.w("[API] more than " + std::to_string(limit) + " route candidates, the rest are not probed");
    }
    return;
  }
  // Raised before the checks below, so a long list of bad or repeated entries uses up the limit
  // too.
  ++considered;
  if (!isUsableRoute(url)) {
    appLogger.d("[API] candidate dropped: not an http(s) URL with a host");
    return;
  }
  // Compares the exact text: two spellings of the same address are probed separately.
  if (!tried.insert(url).second) return;
  ++runningProbes;
  scope.spawn(raceRun(this, url), "route probe");
}

// Asks one resolver for the domain's TXT records and returns the URLs in them. A failure or an
// unexpected answer gives an empty list, which resolverRun counts as a resolver that found
// nothing.
async::Task<std::vector<std::string>> _queryTxt(Search* search, std::string resolver, std::string domain) {
  http::Client& client = *search->client;
  const std::shared_ptr<http::CancelToken> token = search->token;
  http::Request request;
  request.path = resolver;
  request.query = {{"name", domain}, {"type", "TXT"}};
  request.headers.set("Accept", "application/dns-json");
  // Public resolvers get a neutral User-Agent, not the client's own.
  request.headers.set("User-Agent", resolverUserAgent());
  request.cancelToken = token;
  auto sending = async::attempt(client.send(std::move(request)));
  auto response = co_await std::move(sending);
  const auto& failure = response.failure();
  std::vector<std::string> urls;
  if (failure) {
    if (!isCancel(failure)) {
      appLogger.d("[API] DoH query failed (" + routeHost(resolver) + "): " + failureSummary(failure));
    }
    co_return urls;
  }
  if (response->status != 200) co_return urls;
  // The resolver's answer is plain JSON, hence no decryption here; the encrypted part is the text
  // inside a record. The body may arrive as text or already decoded, depending on the client's
  // response type, and both are accepted.
  const nlohmann::json body = decodedJson(response->body, false, search->secret);
  if (!body.is_object()) co_return urls;
  auto answer = body.find("Answer");
  if (answer == body.end() || !answer->is_array()) co_return urls;
  for (const auto& record : *answer) {
    if (!record.is_object()) continue;
    auto data = record.find("data");
    if (data == record.end() || !data->is_string()) continue;
    // Records are judged one by one: a rejected record is skipped and the others still give their
    // URLs.
    const auto text = _vouchedRouteText(_txtDataText(data->get<std::string>()), search->secret);
    if (!text) {
      appLogger.d("[API] TXT record dropped: not encrypted with the build's secret");
      continue;
    }
    for (auto& url : _parseUrlList(*text)) urls.push_back(std::move(url));
  }
  co_return urls;
}

async::Task<void> resolverRun(TxtLookup* lookup, std::string resolver) {
  auto querying = _queryTxt(lookup->search, resolver, lookup->domain);
  auto urls = co_await std::move(querying);
  // Another resolver has answered in the meantime, or the look-up was ended; the late answer must
  // not touch the count.
  if (lookup->finished) co_return;
  if (!urls.empty()) {
    appLogger.i("[API] DNS TXT candidates: " + std::to_string(urls.size()));
    // The first resolver with candidates ends the look-up, while one without them merely takes
    // itself off the count.
    lookup->finish(std::move(urls));
  } else if (--lookup->remaining == 0) {
    lookup->finish({});
  }
}

void TxtLookup::startResolver(int index) {
  if (finished) return;
  // The search is over, so the look-up ends without sending another query.
  if (search->token->cancelled()) {
    finish({});
    return;
  }
  const auto& resolvers = search->resolvers;
  // With two resolvers, slots 2, 3 and 4 take themselves off at their own start times. If both
  // resolvers found nothing, remaining goes from 3 to 0 at seconds 2, 3 and 4, so the empty result
  // comes no sooner than the fourth second.
  if (index >= static_cast<int>(resolvers.size())) {
    // A deployment with fewer resolvers: the missing ones count as having found nothing.
    if (--remaining == 0) finish({});
    return;
  }
  search->scope.spawn(resolverRun(this, resolvers[index]), "route resolver");
}

// Built in a plain function: the timer keeps this callable after the coroutine moves on.
std::function<void()> resolverStarter(TxtLookup* lookup, int index) {
  return [lookup, index] { lookup->startResolver(index); };
}

async::Task<std::vector<std::string>> _fetchTxtCandidates(Search* search, std::string domain) {
  appLogger.i("[API] DNS TXT query: " + domain);
  auto owned = std::make_unique<TxtLookup>();
  TxtLookup* lookup = owned.get();
  lookup->search = search;
  lookup->domain = domain;
  // The search takes ownership before any timer or coroutine is given the raw pointer.
  search->lookups.push_back(std::move(owned));
  // The timers are in place before resolver 0 starts, so that finish can cancel them even if that
  // resolver answers at once.
  for (int i = 1; i < kResolverCount; ++i) {
    lookup->starts.push_back(async::Timer::once(std::chrono::seconds(i), resolverStarter(lookup, i)));
  }
  lookup->startResolver(0);
  auto done = lookup->done;
  auto waiting = done.wait();
  co_return co_await std::move(waiting);
}

async::Task<std::vector<std::string>> _fetchCandidates(Search* search, std::string listUrl) {
  appLogger.i("[API] fetching candidate list: " + routeHost(listUrl));
  http::Request request;
  request.path = listUrl;
  // Overrides the client's response type, so that the check below sees the list as it was sent and
  // not a decoded form.
  request.responseType = http::ResponseType::text;
  request.cancelToken = search->token;
  auto sending = async::attempt(search->client->send(std::move(request)));
  auto response = co_await std::move(sending);
  const auto& failure = response.failure();
  if (failure) {
    if (!isCancel(failure)) appLogger.e("[API] fetch candidate list failed: " + failureSummary(failure));
    co_return std::vector<std::string>{};
  }
  if (response->status != 200) co_return std::vector<std::string>{};
  const std::string body = response->body.is_string() ? response->body.get<std::string>() : response->body.dump();
  const std::string text(trimText(body));
  // The list itself names routes; only its size goes to the log.
  appLogger.d("[API] OSS raw response: " + std::to_string(text.size()) + " bytes");
  // Judged as a whole, unlike TXT records: a list that does not pass gives no candidates.
  const auto vouched = _vouchedRouteText(text, search->secret);
  if (!vouched) {
    appLogger.w("[API] candidate list dropped: not encrypted with the build's secret");
    co_return std::vector<std::string>{};
  }
  auto urls = _parseUrlList(*vouched);
  appLogger.i("[API] candidates: " + std::to_string(urls.size()));
  co_return urls;
}

// Stores the base together with the fingerprint of the settings it was found under, which
// restoreApiRoute compares before using it. The site part is the current remote configuration, so
// updateRemoteConfig has to run first.
async::Task<void> writeRouteCache(prefs::Store* prefs, std::string base, std::string fingerprint) {
  nlohmann::ordered_json record;
  record["v"] = 1;
  record["fp"] = fingerprint;
  record["base"] = base;
  record["site"] = remoteConfig();
  // Invalid UTF-8 is replaced instead of making dump throw.
  const std::string text = record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  auto keying = localCacheKey();
  const std::string key = co_await std::move(keying);
  const std::string stored = CryptoHelper::encryptLocal(text, key);
  auto storing = prefs->set(prefkeys::apiRouteCache, stored);
  co_await std::move(storing);
}

async::Task<void> _saveRouteCache(detail::PanelParts* parts) {
  const auto& base = parts->state.activeApiBase;
  if (!base) co_return;
  // A failed write is logged and goes no further: the route found is in use already, and the
  // search still succeeds.
  async::Outcome<void> saved =
      co_await async::attempt(writeRouteCache(&parts->prefs, *base, detail::apiSourceFingerprint(*parts)));
  if (!saved) logWarning("[API] save route cache failed: ", saved.failure());
}

// The cached route record; none when no route is cached.
async::Task<std::optional<nlohmann::json>> readRouteCache(prefs::Store* prefs) {
  const auto stored = prefs->find(prefkeys::apiRouteCache);
  if (!stored) co_return std::nullopt;
  auto keying = localCacheKey();
  const std::string key = co_await std::move(keying);
  // Text that is not JSON throws here; restoreApiRoute catches it and reports that nothing was
  // restored.
  co_return nlohmann::json::parse(CryptoHelper::decryptLocal(*stored, key));
}

// Runs one search from start to end: sets up the Search, starts the sources, waits for the slot,
// stops what is left and then records the outcome in the panel's state.
async::Task<std::optional<std::string>> _runProbe(detail::PanelParts* parts) {
  using namespace std::chrono_literals;
  auto agent = detail::userAgentOf(parts);
  const std::string userAgent = co_await std::move(agent);
  auto search = std::make_unique<Search>();
  search->apiPrefix = _apiPrefix(*parts);
  search->secret = _apiSecret(*parts);
  search->encrypt = _apiEncrypt(*parts);
  search->resolvers = parts->resolvers;
  search->maxCandidates = parts->limits.maxRouteCandidates;
  auto options = _newAdapter(parts->limits);
  options.connectTimeout = 5s;
  options.receiveTimeout = 5s;
  options.headers.set("User-Agent", userAgent);
  // An encrypted answer is not JSON until it is decrypted, so it has to arrive as text.
  options.responseType = search->encrypt ? http::ResponseType::text : http::ResponseType::json;
  search->client = std::make_unique<http::Client>(std::move(options));

  const auto setting = [parts](const char* key) { return detail::cfgOf(*parts, key); };
  for (const auto& domain : _splitList(setting("dns_api_list"))) search->collect(_fetchTxtCandidates(search.get(), domain));
  for (const auto& url : _splitList(setting("oss_api_list"))) search->collect(_fetchCandidates(search.get(), url));
  // Despite its name the fallback is not held back until the lists have failed: it joins the race
  // straight away and may win it.
  if (const auto fallback = setting("fallback_api"); fallback && !trimText(*fallback).empty()) {
    search->race(normalizeUrl(*fallback));
  }
  // From here the counts tell the truth. The call to settle matters when nothing is configured, or
  // when the sources and probes ended while settling was still barred: nobody else would fill the
  // slot.
  search->collecting = false;
  search->settle();

  if (!search->filled.isSet()) co_await search->filled.wait();
  search->token->cancel();
  search->client->abort();
  // Moving the result out leaves the slot itself filled, so a late probe still finds the search
  // decided.
  SiteAndBase result = std::move(*search->slot);
  // Stops the remaining coroutines before the panel's state is changed below.
  search.reset();

  auto& state = parts->route;
  if (!result) {
    // The cooldown in _probe counts from the end of the failed search, not from its start.
    state.lastProbeFailure = async::clock().steady_now();
    appLogger.i("[API] all candidates unavailable");
    co_return std::nullopt;
  }
  state.lastProbeFailure.reset();
  updateRemoteConfig(result->first);
  auto& active = parts->state.activeApiBase;
  if (active != result->second) appLogger.i("[API] activated: " + routeHost(result->second));
  active = result->second;
  // Comes after the configuration and the active base are set, because the cache record is made
  // from both.
  auto saving = _saveRouteCache(parts);
  co_await std::move(saving);
  co_return result->second;
}

async::Task<std::optional<std::string>> probeRun(detail::PanelParts* parts, std::uint64_t id) {
  // Caught by hand: the search is marked ended however it ended, a stop of its scope included.
  std::exception_ptr failure;
  std::optional<std::string> result;
  try {
    auto searching = _runProbe(parts);
    result = co_await std::move(searching);
  } catch (...) {
    failure = std::current_exception();
  }
  auto& state = parts->route;
  // The handle is cleared only while this search is the latest one, so an older search that ends
  // late cannot remove a newer one's handle.
  if (state.generation == id) state.probeInFlight.reset();
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

}  // namespace

bool detail::probeInFlight(const PanelParts& parts) { return parts.route.probeInFlight.has_value(); }

async::Task<void> detail::waitForRunningProbe(PanelParts* parts, std::chrono::milliseconds limit) {
  auto& state = parts->route;
  if (!state.probeInFlight) co_return;
  // A copy of the handle, because probeRun clears the stored one while this coroutine waits.
  auto running = *state.probeInFlight;
  auto joined = async::withTimeout(running.join(), limit);
  // Going on without the search's result when it runs past the limit, or fails.
  (void)co_await async::attempt(std::move(joined));
}

// Lets callers share one search. If one is running they join it and get its result, and force
// makes no difference; otherwise force decides whether a recent failure is ignored.
async::Task<std::optional<std::string>> detail::_probe(PanelParts* parts, bool force) {
  auto& state = parts->route;
  if (state.probeInFlight) {
    auto running = *state.probeInFlight;
    auto joined = running.join();
    co_return co_await std::move(joined);
  }
  // With the cooldown at 15 seconds, an unforced call 10 seconds after a failure returns nullopt
  // at once, and one at exactly 15 seconds searches again.
  if (!force && state.lastProbeFailure &&
      async::clock().steady_now() - *state.lastProbeFailure < apiProbeCooldown) {
    co_return std::nullopt;
  }
  // Taken before the start, since probeRun compares its id with the generation when it ends.
  const std::uint64_t id = ++state.generation;
  auto shared = state.scope->start(probeRun(parts, id));
  // A search that ended at once (nothing configured) is not left behind as running.
  if (!shared.done()) state.probeInFlight = shared;
  auto joined = shared.join();
  co_return co_await std::move(joined);
}

// Searches regardless of the cooldown. Offline mode is left only when a route was found; a miss
// leaves the flag as it was.
async::Task<std::optional<std::string>> detail::initApi(PanelParts* parts) {
  auto search = _probe(parts, true);
  auto found = co_await std::move(search);
  if (found) {
    auto& state = parts->state;
    if (state.offlineMode) appLogger.i("[API] back online, leaving offline mode");
    state.offlineMode = false;
  }
  co_return found;
}

// False can mean offline mode, a failure within the cooldown or a search that found nothing; the
// first two send no probe.
async::Task<bool> detail::revalidateApiRoute(PanelParts* parts) {
  if (parts->state.offlineMode) co_return false;
  auto search = _probe(parts, false);
  auto found = co_await std::move(search);
  co_return found.has_value();
}

async::Task<bool> detail::restoreApiRoute(PanelParts* parts) {
  auto read = co_await async::attempt(readRouteCache(&parts->prefs));
  if (!read) {
    logWarning("[API] restore cached route failed: ", read.failure());
    co_return false;
  }
  if (!*read) co_return false;
  const nlohmann::json record = std::move(**read);
  // For a record that is not an object both iterators become end(), so the test below covers that
  // case as well.
  const auto base = record.is_object() ? record.find("base") : record.end();
  const auto fp = record.is_object() ? record.find("fp") : record.end();
  const bool usable = base != record.end() && base->is_string() && isUsableRoute(base->get<std::string>()) &&
                      fp != record.end() && fp->is_string() && fp->get<std::string>() == apiSourceFingerprint(*parts);
  if (!usable) {
    appLogger.i("[API] cached route discarded (API source changed)");
    // Start-up relies on an answer: a record that cannot be removed now is found unusable again
    // next time.
    auto removing = parts->prefs.remove(prefkeys::apiRouteCache);
    async::Outcome<void> removed = co_await async::attempt(removing.join());
    if (!removed) logWarning("[API] remove cached route failed: ", removed.failure());
    co_return false;
  }
  if (auto site = record.find("site"); site != record.end() && site->is_object()) updateRemoteConfig(*site);
  auto& active = parts->state.activeApiBase;
  // A base that is already active is kept; the cached one merely fills the gap.
  if (!active) active = base->get<std::string>();
  appLogger.i("[API] restored cached route: " + routeHost(*active));
  co_return true;
}

// Without an active base there is nothing to send credentials to, so the answer is no. The
// configured fallback is handed over as the build's own route, and routeTakesCredentials decides.
bool detail::activeRouteTakesCredentials(const PanelParts& parts) {
  const auto& base = parts.state.activeApiBase;
  if (!base) return false;
  std::vector<std::string> own;
  if (auto fallback = cfgOf(parts, "fallback_api")) own.push_back(*fallback);
  return routeTakesCredentials(*base, own);
}

// Digests the settings that decide where routes come from and how they are read. The JSON array
// keeps values apart: "ab", "c" and "a", "bc" would be the same text if simply joined. A missing
// setting counts as an empty one. Changing the keys or their order changes the digest, and routes
// cached before are then discarded.
std::string detail::apiSourceFingerprint(const PanelParts& panel) {
  nlohmann::json parts = nlohmann::json::array();
  for (const char* key : {"dns_api_list", "oss_api_list", "fallback_api", "api_prefix", "api_encrypt", "api_secret"}) {
    parts.push_back(cfgOf(panel, key).value_or(""));
  }
  return digestHex(G_CHECKSUM_SHA256, parts.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

async::Task<std::optional<std::string>> PanelClient::initApi() { return detail::initApi(_parts.get()); }

async::Task<bool> PanelClient::revalidateApiRoute() { return detail::revalidateApiRoute(_parts.get()); }

async::Task<bool> PanelClient::restoreApiRoute() { return detail::restoreApiRoute(_parts.get()); }

namespace {

// Drops the result because initApi has already put the found route into the panel's state.
async::Task<void> searchUnwaited(detail::PanelParts* parts) {
  auto base = co_await detail::initApi(parts);
  (void)base;
}

}  // namespace

void PanelClient::searchRouteInBackground() {
  // Returns without waiting; the search's caller lives in the session's scope.
  _parts->session.scope->spawn(searchUnwaited(_parts.get()), "[Auth] route search");
}

// Keeps the configured order and skips entries that are not strings. A missing setting, or one
// that is not an array, gives an empty list.
std::vector<std::string> detail::configuredResolvers() {
  std::vector<std::string> list;
  const auto& section = routeSection();
  if (auto it = section.find("doh_resolvers"); it != section.end() && it->is_array()) {
    for (const auto& entry : *it) {
      if (entry.is_string()) list.push_back(entry.get<std::string>());
    }
  }
  return list;
}

}  // namespace client
