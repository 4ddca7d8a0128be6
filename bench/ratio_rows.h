#pragma once
// The in-process rows of bench/ratios: each client operation next to the plain work on the same
// bytes that bounds it from below. bench_ratios times them; bench_ratio_counts runs each a fixed
// number of times so that callgrind can count the instructions of the timed loops alone.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define BENCH_COUNT_TOGGLE() CALLGRIND_TOGGLE_COLLECT
#else
#define BENCH_COUNT_TOGGLE() ((void)0)
#endif

#include "client/services/heap_setup.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/singbox_config_builder.h"
#include "client/services/singbox/singbox_subscription.h"
#include "config_inputs.h"
#include "subscription_text.h"

namespace bench::rows {

// Under callgrind --collect-atstart=no only the timed loops are counted; elsewhere a no-op.
struct CountedLoop {
  CountedLoop() { BENCH_COUNT_TOGGLE(); }
  ~CountedLoop() { BENCH_COUNT_TOGGLE(); }
  CountedLoop(const CountedLoop&) = delete;
  CountedLoop& operator=(const CountedLoop&) = delete;
};

using Json = nlohmann::ordered_json;

// The heap as the program sets it up when it starts.
inline const bool heapSetUp = (client::setUpHeap(), true);

// The rows read texts longer than the node bound the client runs with, and each is set against
// plain work on every line of the same text: the bound is lifted, so that the parse reads every
// line too rather than stopping at the bound.
inline constexpr std::size_t unbounded = static_cast<std::size_t>(-1);
inline client::NodeList parseUnbounded(std::string_view text) {
  return client::SingboxSubscription::parseNodesFromSubscriptionText(text, unbounded);
}

inline const std::string& base64Subscription(int lines) {
  static std::map<int, std::string> texts;
  auto [it, added] = texts.try_emplace(lines);
  if (added) it->second = client::ProtoUtils::base64(bench::mixedSubscription(lines));
  return it->second;
}

inline void checkCount(benchmark::State& state, std::size_t count) {
  if (count != static_cast<std::size_t>(state.range(0))) state.SkipWithError("nodes lost");
}

// The floor of any subscription reader: the text decoded and cut into lines.
inline void SubscriptionBaseline(benchmark::State& state) {
  const std::string& text = base64Subscription(static_cast<int>(state.range(0)));
  const CountedLoop counted;
  for (auto _ : state) {
    gsize length = 0;
    guchar* decoded = g_base64_decode(text.c_str(), &length);
    std::string_view rest(reinterpret_cast<const char*>(decoded), length);
    std::vector<std::string> lines;
    while (!rest.empty()) {
      auto end = rest.find_first_of("\r\n");
      if (end != 0) lines.emplace_back(rest.substr(0, end));
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
    g_free(decoded);
    checkCount(state, lines.size());
    benchmark::DoNotOptimize(lines);
  }
}

inline void SubscriptionParse(benchmark::State& state) {
  const std::string& text = base64Subscription(static_cast<int>(state.range(0)));
  const CountedLoop counted;
  for (auto _ : state) {
    auto nodes = parseUnbounded(text);
    checkCount(state, nodes.size());
    benchmark::DoNotOptimize(nodes);
  }
}

// What the home page does with a fresh list: parse it, tag it and take its fingerprint.
inline void SubscriptionParseTagsFingerprint(benchmark::State& state) {
  const std::string& text = base64Subscription(static_cast<int>(state.range(0)));
  const CountedLoop counted;
  for (auto _ : state) {
    auto nodes = parseUnbounded(text);
    auto tags = client::NodeTags::nodeTags(nodes);
    auto fingerprint = client::NodeTags::nodesFingerprint(nodes);
    checkCount(state, tags.size());
    benchmark::DoNotOptimize(fingerprint);
  }
}

inline client::SingboxConfigInputs configInputs(int count) {
  return configInputsWith(parseUnbounded(base64Subscription(count)));
}

inline void ConfigBuild(benchmark::State& state) {
  const auto in = configInputs(static_cast<int>(state.range(0)));
  const CountedLoop counted;
  for (auto _ : state) {
    std::string text = client::SingboxConfigBuilder::buildConfigForNodes(in);
    benchmark::DoNotOptimize(text);
  }
}

// The floor of any configuration writer: the same document, already built, written as text.
inline void ConfigBaseline(benchmark::State& state) {
  const Json document = Json::parse(client::SingboxConfigBuilder::buildConfigForNodes(
      configInputs(static_cast<int>(state.range(0)))));
  const CountedLoop counted;
  for (auto _ : state) {
    std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace);
    benchmark::DoNotOptimize(text);
  }
}

}  // namespace bench::rows
