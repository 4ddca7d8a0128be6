// Lists from outside at sizes far past real use: what one step of their processing costs the
// main thread, and the memory it takes. Each row is work the client does in one go on its event
// loop, so its time per iteration is how long that step holds the loop.
//   nodes      a subscription text of N links: read (up to the node bound), filtered, tagged,
//              fingerprinted and built into the core configuration (and once without the bound,
//              as before there was one)
//   notices    a notice answer of N notices: decoded as the HTTP layer decodes it, and the
//              carousel's notices chosen from it
//   candidates a route search whose candidate list names N bases on a loopback server, the only
//              working one last
// Counters: kept (items the client went on with), the nodes row's parts (read_ms: parse and
// filter, tags_ms: tags and fingerprint, config_ms: the configuration; the longest of each),
// peak_heap_MiB (most C++ heap held above the
// row's start), peak_rss_MiB (resident high-water mark above the row's start). The logger prints
// a record per step to standard output, so write the table to a file:
//   bench_list_sizes --benchmark_out=lists.txt --benchmark_out_format=console >/dev/null
#include <benchmark/benchmark.h>
#include <libsoup/soup.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <optional>
#include <string>

#include "client/controllers/home/home_notices.h"
#include "client/services/api_route.h"
#include "client/services/heap_setup.h"
#include "client/services/input_limits.h"
#include "client/services/panel_client_internal.h"
#include "client/services/request.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/singbox_config_builder.h"
#include "client/services/singbox/singbox_subscription.h"
#include "config_inputs.h"
#include "platform/async/run.h"
#include "platform/json/bounded_json.h"
#include "subscription_text.h"
#include "platform/prefs/prefs.h"

// Every C++ allocation of this program counted, so that a row can tell the most it held.
namespace {
std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted(void* p) {
  if (!p) throw std::bad_alloc();
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void uncounted(void* p) {
  if (!p) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new[](std::size_t n) { return counted(std::malloc(n ? n : 1)); }
void* operator new(std::size_t n, std::align_val_t a) {
  return counted(std::aligned_alloc(static_cast<std::size_t>(a), (n + static_cast<std::size_t>(a) - 1) & ~(static_cast<std::size_t>(a) - 1)));
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept { uncounted(p); }
void operator delete[](void* p) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t) noexcept { uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

using Json = nlohmann::json;

const bool heapSetUp = (client::setUpHeap(), true);

// A kB figure of /proc/self/status.
double statusMiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
  }
  return 0;
}

// The most heap and resident memory one iteration took above what was held when it began.
class Peaks {
 public:
  void begin() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // the resident high-water mark starts again here
    _rssStart = statusMiB("VmRSS:");
    _heapStart = g_live.load();
    g_peak.store(_heapStart);
  }
  void end() {
    _heap = std::max(_heap, static_cast<double>(g_peak.load() - _heapStart) / (1024.0 * 1024.0));
    _rss = std::max(_rss, statusMiB("VmHWM:") - _rssStart);
  }
  void report(benchmark::State& state) const {
    state.counters["peak_heap_MiB"] = _heap;
    state.counters["peak_rss_MiB"] = _rss;
  }

 private:
  std::size_t _heapStart = 0;
  double _rssStart = 0;
  double _heap = 0;
  double _rss = 0;
};

// Times `step` alone in every iteration and keeps the peaks it reaches; `prepare` runs untimed
// before it.
template <class Prepare, class Step>
void eachIteration(benchmark::State& state, Peaks& peaks, Prepare prepare, Step step) {
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    peaks.begin();
    state.ResumeTiming();
    step();
    state.PauseTiming();
    peaks.end();
    state.ResumeTiming();
  }
  peaks.report(state);
}

void nothing() {}

// A subscription read with at most `maxNodes` nodes, tagged and built into a configuration.
void nodesUpTo(benchmark::State& state, std::size_t maxNodes) {
  const std::string text = bench::mixedSubscription(static_cast<int>(state.range(0)));
  Peaks peaks;
  std::size_t kept = 0;
  // The longest of each part over the iterations, in ms.
  double read = 0, tagged = 0, built = 0;
  const auto since = [](std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  eachIteration(state, peaks, nothing, [&] {
    auto start = std::chrono::steady_clock::now();
    auto nodes = client::SingboxSubscription::_applyNameFilter(
        client::SingboxSubscription::parseNodesFromSubscriptionText(text, maxNodes), "剩余流量|距离下次重置流量|套餐到期");
    read = std::max(read, since(start));
    start = std::chrono::steady_clock::now();
    auto tags = client::NodeTags::nodeTags(nodes);
    auto fingerprint = client::NodeTags::nodesFingerprint(nodes);
    tagged = std::max(tagged, since(start));
    start = std::chrono::steady_clock::now();
    std::string config = client::SingboxConfigBuilder::buildConfigForNodes(bench::configInputsWith(nodes));
    built = std::max(built, since(start));
    kept = nodes.size();
    benchmark::DoNotOptimize(tags);
    benchmark::DoNotOptimize(fingerprint);
    benchmark::DoNotOptimize(config);
  });
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["read_ms"] = read;
  state.counters["tags_ms"] = tagged;
  state.counters["config_ms"] = built;
}

void Nodes(benchmark::State& state) { nodesUpTo(state, client::InputLimits{}.maxNodes); }
BENCHMARK(Nodes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The same without the node bound, as the client read subscriptions before it had one.
void NodesUnbounded(benchmark::State& state) { nodesUpTo(state, static_cast<std::size_t>(-1)); }
BENCHMARK(NodesUnbounded)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

std::string noticeAnswer(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) {
    list.push_back({{"id", i}, {"title", "公告 " + std::to_string(i)},
                    {"content", "<p>第 " + std::to_string(i) + " 条公告的内容，带一点 <b>HTML</b>。</p>"},
                    {"show", i % 10 == 0 ? 0 : 1}, {"tags", "[\"弹窗\"]"}, {"created_at", 1700000000 + i},
                    {"updated_at", 1700000100 + i}});
  }
  return Json{{"data", list}}.dump();
}

void Notices(benchmark::State& state) {
  const std::string body = noticeAnswer(static_cast<int>(state.range(0)));
  Peaks peaks;
  std::size_t kept = 0;
  eachIteration(state, peaks, nothing, [&] {
    const Json answer = bounded_json::parse(body);
    auto shown = client::HomeNotices::shownNotices(answer["data"], client::InputLimits{}.maxNotices);
    kept = shown.size();
    benchmark::DoNotOptimize(shown);
  });
  state.counters["kept"] = static_cast<double>(kept);
  state.counters["answer_KiB"] = static_cast<double>(body.size()) / 1024.0;
}
BENCHMARK(Notices)->Arg(10000)->Unit(benchmark::kMillisecond);

// A loopback server: the candidate list at /list.txt, a 404 for every candidate's probe but the
// last one's, which answers with a site configuration.
class RouteServer {
 public:
  explicit RouteServer(int candidates) {
    _server = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(_server, nullptr, &RouteServer::handle, this, nullptr);
    soup_server_listen_local(_server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
    GSList* uris = soup_server_get_uris(_server);
    _port = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    for (int i = 0; i < candidates - 1; ++i) _list += base() + "/c" + std::to_string(i) + "\n";
    _list += base() + "/ok\n";
  }
  ~RouteServer() {
    soup_server_disconnect(_server);
    g_object_unref(_server);
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(_port); }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    auto* server = static_cast<RouteServer*>(self);
    const std::string at = path;
    std::string body;
    int status = 404;
    if (at == "/list.txt") {
      status = 200;
      body = server->_list;
    } else if (at == "/ok/p/guest/comm/config") {
      status = 200;
      body = R"({"data":{"is_email_verify":0}})";
    }
    soup_server_message_set_status(message, status, nullptr);
    soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, body.data(), body.size());
  }

  SoupServer* _server = nullptr;
  int _port = 0;
  std::string _list;
};

void Candidates(benchmark::State& state) {
  RouteServer server(static_cast<int>(state.range(0)));
  const client::ConfigEntries build{
      {"dns_api_list", ""}, {"oss_api_list", server.base() + "/list.txt"}, {"fallback_api", ""},
      {"api_prefix", "/p"}, {"api_encrypt", "false"}, {"api_secret", ""}, {"ua", "bench"}};
  Peaks peaks;
  bool found = false;
  // Each search on a panel client of its own, as the first of a process is.
  prefs::Store prefs;
  std::optional<client::PanelClient> panel;
  eachIteration(
      state, peaks, [&] {
        panel.reset();
        panel.emplace(prefs, client::PanelClient::Settings{.config = build});
      },
      [&] { found = async::blockOn(client::detail::_probe(&client::detail::partsOf(*panel), true)).has_value(); });
  panel.reset();
  state.counters["found"] = found ? 1 : 0;
}
BENCHMARK(Candidates)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
