// Long use in a short time: the stand-in core reloaded again and again with alternating node
// lists (each a real `check`, configuration write and SIGHUP, and a new traffic stream), then a
// long traffic stream at one frame a millisecond through the traffic monitor. The resident set
// of this process and of the core is sampled along the way and the growth printed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/singbox/singbox_timings.h"
#include "client/services/traffic_monitor.h"
#include "bench/soak/soak_support.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "platform/process/process.h"

namespace {

long residentKb(int pid) {
  std::ifstream in(pid > 0 ? "/proc/" + std::to_string(pid) + "/status" : std::string("/proc/self/status"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

struct Sample {
  std::string at;
  long client;
  long core;
};

void printGrowth(const char* phase, const std::vector<Sample>& samples) {
  if (samples.size() < 2) return;
  const Sample& first = samples.front();
  // The first sample after warm-up is the fairer base: allocator pools and caches fill first.
  const Sample& base = samples[1];
  const Sample& last = samples.back();
  std::printf("%s: client %+ld KiB from the start, %+ld KiB after warm-up (%s); core %+ld KiB after warm-up\n",
              phase, last.client - first.client, last.client - base.client, base.at.c_str(),
              last.core - base.core);
}

}  // namespace

int main(int argc, char** argv) {
  proc::ignoreBrokenPipes();
  int reloads = 1000, frames = 10000, nodes = 50;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--reloads")) reloads = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--frames")) frames = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--nodes")) nodes = std::atoi(argv[i + 1]);
  }
  soak::BenchHome home("soak");
  if (!home.made()) return 1;
  client::SingboxService core(*home.prefs);
  const std::string& dir = home.dir;
  // Every frame differs from the one before, so the monitor's listeners see each of them.
  nlohmann::json control{{"traffic_interval_ms", 1}, {"traffic_frames", nlohmann::json::array()}};
  for (int i = 0; i < frames + 1000; ++i) control["traffic_frames"].push_back({{"up", i + 1}, {"down", 2 * i + 1}});
  const std::string controlPath = dir + "/control.json";
  std::ofstream(controlPath) << control.dump();
  setenv("STANDIN_CONTROL", controlPath.c_str(), 1);

  // A reload is judged after this wait; the core's own reload takes a few milliseconds.
  core.timings.reloadWait = std::chrono::milliseconds(30);
  core.timings.configCleanup = std::chrono::milliseconds(50);

  try {
    async::blockOn(client::SingboxBinary::ensureBinaryFromAssetsIfMissing());
    const client::NodeList lists[2] = {soak::nodeList(nodes, "节点 0-"), soak::nodeList(nodes, "节点 1-")};
    async::blockOn(core.connectWithNodes(lists[0]));
    if (!core.isRunning()) throw std::runtime_error("the core did not start");

    std::vector<Sample> reloadSamples{{"start", residentKb(0), residentKb(core.pid())}};
    const gint64 reloadStart = g_get_monotonic_time();
    for (int i = 1; i <= reloads; ++i) {
      async::blockOn(core.reloadRunningCore(lists[i % 2], false));
      if (i % 100 == 0 || i == reloads) {
        reloadSamples.push_back({std::to_string(i) + " reloads", residentKb(0), residentKb(core.pid())});
      }
    }
    const double reloadSeconds = (g_get_monotonic_time() - reloadStart) / 1e6;

    int seen = 0;
    auto counting = core.trafficMonitor().traffic().listen([&](const client::TrafficSnapshot&) { ++seen; });
    core.trafficMonitor().start();
    std::vector<Sample> frameSamples{{"0 frames", residentKb(0), residentKb(core.pid())}};
    const gint64 frameStart = g_get_monotonic_time();
    int next = 1000;
    while (seen < frames) {
      if (!async::pumpUntil([&] { return seen >= next; }, std::chrono::seconds(30))) {
        throw std::runtime_error("the traffic stream stalled at " + std::to_string(seen) + " frames");
      }
      frameSamples.push_back({std::to_string(next) + " frames", residentKb(0), residentKb(core.pid())});
      next = std::min(next + 1000, frames);
    }
    const double frameSeconds = (g_get_monotonic_time() - frameStart) / 1e6;

    std::printf("soak: %d reloads in %.1f s, %d traffic frames in %.1f s, %d nodes per list\n", reloads,
                reloadSeconds, seen, frameSeconds, nodes);
    std::printf("%-16s %12s %12s\n", "sample", "client KiB", "core KiB");
    for (const auto* samples : {&reloadSamples, &frameSamples}) {
      for (const Sample& s : *samples) std::printf("%-16s %12ld %12ld\n", s.at.c_str(), s.client, s.core);
    }
    printGrowth("reloads", reloadSamples);
    printGrowth("frames", frameSamples);
  } catch (const std::exception& e) {
    return soak::finish(core, "soak", &e);
  }
  return soak::finish(core, "soak", nullptr);
}
