// The control API's sockets after one start with a long node list: the stand-in core started
// with N nodes, then what the home page asks of it at a start (each node's last delay, then a
// delay test of each, a few at a time, and the selector's group), and the TCP sockets between
// this process and the core's control port counted by state on both sides.
// Run by hand: build/bench/soak/bench_control_sockets [--nodes N].
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gio/gio.h>
#include <glib.h>
#include <nlohmann/json.hpp>

#include "client/services/pref_keys.h"
#include "client/services/singbox/core_config_settings.h"
#include "client/services/singbox/node_tags.h"
#include "client/services/singbox/singbox_binary.h"
#include "client/services/singbox/singbox_clash_api.h"
#include "client/services/singbox/singbox_service.h"
#include "client/services/singbox/singbox_timings.h"
#include "bench/soak/soak_support.h"
#include "platform/async/for_each_limited.h"
#include "platform/async/run.h"
#include "platform/prefs/prefs.h"
#include "platform/prefs/support_dir.h"
#include "platform/process/process.h"

namespace {

// A port the system has free right now, away from the ports the client tries first (tests
// running beside this may hold those).
int systemFreePort() {
  GSocketListener* listener = g_socket_listener_new();
  guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
  g_socket_listener_close(listener);
  g_object_unref(listener);
  return port;
}

const char* stateName(int state) {
  static const char* names[] = {"?",         "ESTABLISHED", "SYN-SENT",   "SYN-RECV", "FIN-WAIT-1", "FIN-WAIT-2",
                                "TIME-WAIT", "CLOSE",       "CLOSE-WAIT", "LAST-ACK", "LISTEN",     "CLOSING"};
  return state > 0 && state < 12 ? names[state] : "?";
}

// Sockets whose local (the core's side) or remote (the client's side) port is the control port.
void countSockets(const char* when, int port) {
  std::map<std::string, int> client, core;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string slot, local, remote, state;
    row >> slot >> local >> remote >> state;
    const int localPort = std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
    const int remotePort = std::stoi(remote.substr(remote.find(':') + 1), nullptr, 16);
    const char* name = stateName(std::stoi(state, nullptr, 16));
    if (remotePort == port) ++client[name];
    if (localPort == port && std::strcmp(name, "LISTEN") != 0) ++core[name];
  }
  auto print = [](const char* side, const std::map<std::string, int>& counts) {
    std::printf("  %-8s", side);
    if (counts.empty()) std::printf(" none");
    for (const auto& [name, n] : counts) std::printf(" %s %d", name.c_str(), n);
    std::printf("\n");
  };
  std::printf("%s (control port %d):\n", when, port);
  print("client", client);
  print("core", core);
}

async::Task<void> readDelay(client::SingboxClashApi& api, std::string tag) {
  auto delay = co_await api.fetchNodeCachedLatency(tag);
  (void)delay;
}

async::Task<void> testDelay(client::SingboxClashApi& api, std::string tag) {
  std::string testUrl = client::CoreConfigSettings::fromDeployment().connectivityTestUrl;
  auto delay = co_await api.measureNodeLatencyViaClashApi(tag, std::chrono::seconds(5), testUrl);
  (void)delay;
}

}  // namespace

int main(int argc, char** argv) {
  proc::ignoreBrokenPipes();
  int nodes = 5000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--nodes")) nodes = std::atoi(argv[i + 1]);
  }
  soak::BenchHome home("sockets");
  if (!home.made()) return 1;
  client::SingboxService core(*home.prefs);
  try {
    async::blockOn(client::SingboxBinary::ensureBinaryFromAssetsIfMissing());
    async::blockOn(home.prefs->setInt("mixed_port", systemFreePort()));
    core.clashApiPortStart = systemFreePort();
    const client::NodeList list = soak::nodeList(nodes, "节点 ");
    async::blockOn(core.connectWithNodes(list));
    if (!core.isRunning()) throw std::runtime_error("the core did not start");
    const std::string& address = core.clashApiAddress;
    const int port = std::atoi(address.substr(address.rfind(':') + 1).c_str());
    const std::vector<std::string> tags = client::NodeTags::nodeTags(list);
    countSockets("after the start", port);

    const gint64 began = g_get_monotonic_time();
    auto info = async::blockOn(core.clashApi().fetchGroupInfo("节点选择"));
    (void)info;
    std::function<async::Task<void>(std::size_t)> cached = [&](std::size_t i) { return readDelay(core.clashApi(), tags[i]); };
    async::blockOn(async::forEachLimited(tags.size(), 16, cached));
    std::function<async::Task<void>(std::size_t)> measure = [&](std::size_t i) { return testDelay(core.clashApi(), tags[i]); };
    async::blockOn(async::forEachLimited(tags.size(), 16, measure));
    std::printf("%d nodes: %zu delay reads and %zu delay tests in %.1f s\n", nodes, tags.size(), tags.size(),
                (g_get_monotonic_time() - began) / 1e6);
    countSockets("after the delay reads and tests", port);
    // The core looks for connections its clients have closed about once a second.
    async::pumpUntil([] { return false; }, std::chrono::milliseconds(2500));
    countSockets("2.5 s later", port);
  } catch (const std::exception& e) {
    return soak::finish(core, "control sockets", &e);
  }
  return soak::finish(core, "control sockets", nullptr);
}
