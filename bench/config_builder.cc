// Building the core configuration for a large subscription: tags, groups and the text.
#include <benchmark/benchmark.h>

#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/singbox_config_builder.h"
#include "config_inputs.h"
#include "tools/stand-in-core/config_check.h"

namespace {

using Json = nlohmann::ordered_json;

client::NodeList makeNodes(int count) {
  static const char* regions[] = {"HK", "Tokyo JP", "US", "SG", "台湾", "Berlin"};
  client::NodeList nodes;
  nodes.reserve(count);
  for (int i = 0; i < count; ++i) {
    // Every tenth name repeats, so the unique-tag suffixing is exercised too.
    std::string name = std::string(regions[i % 6]) + " " + std::to_string(i % 10 == 9 ? i - 1 : i);
    // Trojan carries no REALITY: such a node would be left out of the document.
    Json raw = {{"security", i % 2 ? "reality" : "tls"}, {"sni", "www.example.com"}, {"fp", "chrome"},
                {"pbk", "jNXHt1yRo0vDuchQlIP6Z0ZvjT3KtzVI-T4E7RoLJS0"}, {"sid", "6ba85179"}, {"net", "ws"},
                {"path", "/p"}, {"host", "cdn.example.org"}};
    nodes.push_back(client::NodeRecord::fromJson(Json{{"protocol", i % 2 ? "vless" : "trojan"}, {"name", name},
                         {"address", "node" + std::to_string(i) + ".example.net"}, {"port", 443},
                         {"uuid", "3f2504e0-4f89-11d3-9a0c-0305e82c3301"}, {"rate", 1}, {"rawConfig", raw}}));
  }
  return nodes;
}

client::SingboxConfigInputs inputs(int count) { return bench::configInputsWith(makeNodes(count)); }

void BuildConfig(benchmark::State& state) {
  const auto in = inputs(static_cast<int>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = client::SingboxConfigBuilder::buildConfigForNodes(in);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BuildConfig)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

// The stand-in core's check of the same text, which every start and reload waits for.
void CheckConfig(benchmark::State& state) {
  const std::string text = client::SingboxConfigBuilder::buildConfigForNodes(inputs(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    auto verdict = standin::ConfigCheck::checkText(text, "config.json");
    if (verdict) state.SkipWithError(verdict->c_str());
    benchmark::DoNotOptimize(verdict);
  }
}
BENCHMARK(CheckConfig)->Arg(10000)->Unit(benchmark::kMillisecond);

void NodeTagsAndFingerprint(benchmark::State& state) {
  const auto nodes = makeNodes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(client::NodeTags::nodeTags(nodes));
    benchmark::DoNotOptimize(client::NodeTags::nodesFingerprint(nodes));
  }
}
BENCHMARK(NodeTagsAndFingerprint)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
