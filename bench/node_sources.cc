// Reading a large subscription: 10,000 lines of the six schemes, plain and base64, with and
// without its tags and fingerprint, and the same number of panel records written as links and
// read back. The logger prints a record per parse to standard output, so write the table to a
// file: bench_node_sources --benchmark_out=bench.txt --benchmark_out_format=console >/dev/null
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/protocols/proto_utils.h"
#include "client/services/singbox/singbox_subscription.h"
#include "subscription_text.h"

namespace {

using client::ProtoUtils;
using json = nlohmann::ordered_json;

// The generated input, the count checks and the reported rates share this number, so the checks
// pass only while every generated line or record yields exactly one node.
constexpr int kLines = 10000;

std::string mixedSubscription() { return bench::mixedSubscription(kLines); }

// Record i takes type i % 6, so 10000 records hold 1667 each of the first four types and 1666 each
// of hysteria2 and anytls. Otherwise the records differ only in host, name and creation time.
std::vector<json> panelRecords() {
  const char* types[] = {"vmess", "vless", "trojan", "shadowsocks", "hysteria2", "anytls"};
  std::vector<json> records;
  for (int i = 0; i < kLines; ++i) {
    // nlohmann turns a braced list made up solely of pairs that start with a string into an
    // object, so the record, network_settings and headers all become objects, not arrays.
    records.push_back({{"type", types[i % 6]}, {"host", bench::numbered("n", i, ".example")},
                       {"port", 443}, {"name", bench::numbered("节点 ", i)}, {"tls", 1},
                       {"network", "ws"}, {"cipher", "2022-blake3-aes-128-gcm"},
                       {"created_at", 1700000000 + i},
                       {"network_settings", {{"path", "/ws"}, {"headers", {{"Host", "cdn"}}}}},
                       {"rate", "1.5"}});
  }
  return records;
}

void BM_PlainSubscription(benchmark::State& state) {
  auto text = mixedSubscription();
  for (auto _ : state) {
    auto nodes = client::SingboxSubscription::parseNodesFromSubscriptionText(text);
    // A wrong count marks the row as failed, so a parser that drops lines cannot pass for a faster
    // one.
    if (nodes.size() != kLines) state.SkipWithError("nodes lost");
    benchmark::DoNotOptimize(nodes);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
  // Items and bytes are totals over all iterations, from which the library works out the rates per
  // second.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PlainSubscription)->Unit(benchmark::kMillisecond);

void BM_Base64Subscription(benchmark::State& state) {
  // Encoded once before the loop, so the row times decoding and parsing but not encoding.
  auto text = ProtoUtils::base64(mixedSubscription());
  for (auto _ : state) {
    auto nodes = client::SingboxSubscription::parseNodesFromSubscriptionText(text);
    if (nodes.size() != kLines) state.SkipWithError("nodes lost");
    benchmark::DoNotOptimize(nodes);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_Base64Subscription)->Unit(benchmark::kMillisecond);

// What the home page does with a fresh list: parse it, tag it and take its fingerprint.
void BM_SubscriptionTagsFingerprint(benchmark::State& state) {
  auto text = mixedSubscription();
  for (auto _ : state) {
    auto nodes = client::SingboxSubscription::parseNodesFromSubscriptionText(text);
    auto tags = client::NodeTags::nodeTags(nodes);
    auto fingerprint = client::NodeTags::nodesFingerprint(nodes);
    if (tags.size() != kLines || fingerprint.empty()) state.SkipWithError("nodes lost");
    benchmark::DoNotOptimize(fingerprint);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_SubscriptionTagsFingerprint)->Unit(benchmark::kMillisecond);

void BM_NameFilter(benchmark::State& state) {
  // Parsed outside the loop, so that only the filter is timed.
  auto nodes = client::SingboxSubscription::parseNodesFromSubscriptionText(mixedSubscription());
  for (auto _ : state) {
    auto kept = client::SingboxSubscription::_applyNameFilter(nodes, "剩余流量|距离下次重置流量|套餐到期");
    benchmark::DoNotOptimize(kept);
  }
  // The rate counts the nodes put through the filter, not those it kept.
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_NameFilter)->Unit(benchmark::kMillisecond);

void BM_PanelRecords(benchmark::State& state) {
  auto records = panelRecords();
  for (auto _ : state) {
    client::NodeList nodes;
    for (const auto& record : records) {
      auto link = client::SingboxSubscription::_nativeToUri("9f1c2d3e-4b5a-6789-abcd-ef0123456789",
                                                            record);
      // A record that gives no link, or whose link does not parse, is passed over and shows up as
      // a shortfall in the count below.
      if (!link) continue;
      if (auto node = client::SingboxSubscription::_parseNodeUri(*link)) nodes.push_back(*node);
    }
    if (nodes.size() != kLines) state.SkipWithError("records lost");
    benchmark::DoNotOptimize(nodes);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PanelRecords)->Unit(benchmark::kMillisecond);

}  // namespace
