#include "tests/unit/coreconfig/running_core.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "client/services/singbox/singbox_clash_api.h"
#include "platform/async/run.h"
#include "support/env/test_env.h"

namespace coreconfig_test {

using Json = nlohmann::ordered_json;

// Port 0 lets the system choose a free port, which is read back from the server's address list. A
// failed listen leaves that list empty and gives 0.
int listenOnLoopback(SoupServer* server) {
  GError* raw = nullptr;
  soup_server_listen_local(server, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw);
  glib::Error error(raw);
  GSList* uris = soup_server_get_uris(server);
  if (!uris) return 0;
  int port = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return port;
}

std::string encodeComponent(const std::string& text) { return client::SingboxClashApi::encodePathComponent(text); }

RunningCore::RunningCore(client::SingboxConfigInputs in, Json control, std::vector<std::string> launcher)
    : inputs(std::move(in)) {
  dir = test_env::freshDir("core");
  configPath = dir + "/config.json";
  _eventLog = dir + "/events.log";
  _controlPath = dir + "/control.json";
  const std::vector<int> ports = test_env::freeLoopbackPorts(2);
  inputs.clashApiPort = ports[0];
  inputs.mixedPort = ports[1];
  inputs.dataDir = dir;
  // A secret set by the caller is kept. It must be settled before the configuration is built,
  // because api later sends the same value.
  if (inputs.clashApiSecret.empty()) inputs.clashApiSecret = "test-secret-0123456789";
  writeConfig(client::SingboxConfigBuilder::buildConfigForNodes(inputs));
  writeControl(control);
  const char* program = std::getenv("STANDIN_CORE");
  proc::SpawnOptions options;
  options.env = {{"STANDIN_CONTROL", _controlPath}, {"STANDIN_EVENT_LOG", _eventLog}, {"STANDIN_MAX_LIFETIME", "60"}};
  // The launcher's words come first, so a wrapper command can start the core; with an empty
  // launcher the core is run directly.
  std::vector<std::string> argv = std::move(launcher);
  for (std::string arg : {std::string(program ? program : "stand-in-core"), std::string("run"), std::string("-c"), configPath})
    argv.push_back(std::move(arg));
  child = proc::Child::spawn(argv, options);
}

RunningCore::~RunningCore() {
  if (child && child->running()) {
    child->signal(SIGKILL);
    waitForExit();
  }
}

// The temporary stream closes at the end of the statement, so the text is written out before the
// next step. Earlier content is replaced.
void RunningCore::writeConfig(const std::string& text) { std::ofstream(configPath, std::ios::binary) << text; }

void RunningCore::writeControl(const Json& control) { std::ofstream(_controlPath) << control.dump(); }

// Reads the whole log again on each call. A line that is not yet complete JSON is skipped without
// an exception and can be picked up by a later call.
std::vector<Json> RunningCore::events() const {
  std::vector<Json> result;
  std::ifstream in(_eventLog);
  std::string line;
  while (std::getline(in, line)) {
    Json event = Json::parse(line, nullptr, false);
    if (event.is_object()) result.push_back(std::move(event));
  }
  return result;
}

// Counts from the start of the log and not from the call: to wait for one more event after two
// have been seen, pass 3.
bool RunningCore::waitForEvent(const std::string& event, std::size_t count) {
  auto seenEnough = [&] {
    std::size_t seen = 0;
    for (const auto& e : events()) seen += e.value("event", "") == event;
    return seen >= count;
  };
  async::pumpUntil([&] { return seenEnough() || !child->running(); }, std::chrono::seconds(10));
  // Looks once more, since the child may have logged the event just before it exited.
  return seenEnough();
}

int RunningCore::waitForExit() { return async::blockOn(child->wait()); }

// Without an authorization the secret from inputs is sent as a bearer token; an empty string sends
// no such header, and other text goes out as given.
HttpAnswer RunningCore::api(const std::string& method, const std::string& path, const std::string& body,
                            std::optional<std::string> authorization) {
  std::string url = "http://127.0.0.1:" + std::to_string(inputs.clashApiPort) + path;
  glib::Ref<SoupSession> session(soup_session_new());
  glib::Ref<SoupMessage> message(soup_message_new(method.c_str(), url.c_str()));
  if (!message) return {};
  std::string header = authorization.value_or("Bearer " + inputs.clashApiSecret);
  if (!header.empty()) soup_message_headers_replace(soup_message_get_request_headers(message.get()), "Authorization", header.c_str());
  if (!body.empty()) {
    glib::Ref<GBytes> bytes(g_bytes_new(body.data(), body.size()));
    soup_message_set_request_body_from_bytes(message.get(), "application/json", bytes.get());
  }
  GError* raw = nullptr;
  glib::Ref<GBytes> answer(soup_session_send_and_read(session.get(), message.get(), nullptr, &raw));
  glib::Error error(raw);
  HttpAnswer result;
  result.status = soup_message_get_status(message.get());
  if (answer) {
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(answer.get(), &size));
    // GLib may return null for empty data, which assign must not be given.
    result.body.assign(data ? data : "", size);
  }
  return result;
}

}  // namespace coreconfig_test
