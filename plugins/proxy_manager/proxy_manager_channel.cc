/*
 * Serves the two proxy methods: handle checks the arguments, has the matching command list built
 * and gives it to the runner, whose callback answers the call later. Bad arguments and unknown
 * methods are answered at once and start nothing. Both methods share one runner, so overlapping
 * calls are carried out one after another.
 */
#include "plugins/proxy_manager/proxy_manager_channel.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "engine/method_args.h"
#include "plugins/proxy_manager/proxy_commands.h"

namespace engine {

namespace {

// gsettings and kwriteconfig5 answer at once; one that hangs (a stuck D-Bus) must not hold the
// client's proxy queue for ever.
constexpr std::chrono::milliseconds kCommandLimit{5000};

}  // namespace

ProxyManagerChannel::ProxyManagerChannel(Messenger& messenger)
    : _channel(messenger, "proxy_manager"), _runner(kCommandLimit) {
  _channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) { handle(call, result); });
}

void ProxyManagerChannel::handle(const MethodCall& call, const MethodResult& result) {
  std::vector<Command> commands;
  if (call.method == "setSystemProxy") {
    auto kind = stringArg(call.args, "kind");
    // The default is for an absent host only; one that is present but yields no string is refused.
    auto host = argField(call.args, "host") ? stringArg(call.args, "host") : std::optional<std::string>("127.0.0.1");
    auto port = numberArg(call.args, "port");
    if (!kind || !validKind(*kind)) {
      result.error("invalid_argument", "kind must be http, https or socks");
      return;
    }
    if (!host || !validHost(*host)) {
      result.error("invalid_argument", "host must be a host name or an IPv4 address");
      return;
    }
    // 8080.0 passes while 8080.5 differs from its floor and is refused, as is NaN, which equals
    // nothing. The range is settled before the cast to int.
    if (!port || *port != std::floor(*port) || *port < 1 || *port > 65535) {
      result.error("invalid_argument", "port must be a whole number from 1 to 65535");
      return;
    }
    commands = setCommands(*kind, *host, static_cast<int>(*port), kdeSession());
  } else if (call.method == "cleanSystemProxy") {
    std::optional<bool> gnome = argField(call.args, "gnome") ? boolArg(call.args, "gnome") : true;
    std::optional<bool> kde = argField(call.args, "kde") ? boolArg(call.args, "kde") : true;
    if (!gnome || !kde) {
      result.error("invalid_argument", "gnome and kde must be true or false");
      return;
    }
    // With neither desktop left the list is empty, and the runner reports an empty batch as ok.
    commands = cleanCommands(*gnome, *kde && kdeSession());
  } else {
    result.notImplemented();
    return;
  }
  // result is captured by copy because the tools finish after handle has returned.
  _runner.runBatch(std::move(commands), [result](CommandOutcome outcome) {
    if (outcome.ok) {
      result.success(true);
    } else {
      result.error("command_failed", outcome.failure);
    }
  });
}

}  // namespace engine
