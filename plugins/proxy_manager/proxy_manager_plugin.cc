// Channel "proxy_manager": the desktop's system proxy.
//   setSystemProxy {"kind": "http"|"https"|"socks", "host" (default "127.0.0.1"), "port"};
//   cleanSystemProxy. Both answer true once every tool has run, or an error naming what failed.
#include "plugins/proxy_manager/proxy_manager_plugin.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "engine/method_args.h"
#include "engine/method_channel.h"
#include "plugins/proxy_manager/command_runner.h"
#include "plugins/proxy_manager/proxy_commands.h"

namespace {

// gsettings and kwriteconfig5 answer at once; one that hangs (a stuck D-Bus) must not hold the
// client's proxy queue for ever.
constexpr std::chrono::milliseconds kCommandLimit{5000};

class ProxyManagerPlugin {
 public:
  explicit ProxyManagerPlugin(engine::Messenger& messenger)
      : _channel(messenger, "proxy_manager"), _runner(kCommandLimit) {
    _channel.setMethodCallHandler(
        [this](const engine::MethodCall& call, engine::MethodResult result) { handle(call, result); });
  }

 private:
  void handle(const engine::MethodCall& call, const engine::MethodResult& result) {
    std::vector<engine::Command> commands;
    if (call.method == "setSystemProxy") {
      auto kind = engine::stringArg(call.args, "kind");
      auto host = engine::argField(call.args, "host") ? engine::stringArg(call.args, "host")
                                                      : std::optional<std::string>("127.0.0.1");
      auto port = engine::numberArg(call.args, "port");
      if (!kind || !engine::validKind(*kind)) {
        result.error("invalid_argument", "kind must be http, https or socks");
        return;
      }
      if (!host || !engine::validHost(*host)) {
        result.error("invalid_argument", "host must be a host name or an IPv4 address");
        return;
      }
      if (!port || *port != std::floor(*port) || *port < 1 || *port > 65535) {
        result.error("invalid_argument", "port must be a whole number from 1 to 65535");
        return;
      }
      commands = engine::setCommands(*kind, *host, static_cast<int>(*port), engine::kdeSession());
    } else if (call.method == "cleanSystemProxy") {
      commands = engine::cleanCommands(engine::kdeSession());
    } else {
      result.notImplemented();
      return;
    }
    _runner.runBatch(std::move(commands), [result](engine::CommandOutcome outcome) {
      if (outcome.ok) {
        result.success(true);
      } else {
        result.error("command_failed", outcome.failure);
      }
    });
  }

  engine::MethodChannel _channel;
  engine::CommandRunner _runner;
};

}  // namespace

void proxy_manager_plugin_register_with_registrar(EnginePluginRegistrar* registrar) {
  auto* messenger = engine_plugin_registrar_get_messenger(registrar);
  engine::adoptPlugin(registrar, std::make_unique<ProxyManagerPlugin>(*messenger));
}
