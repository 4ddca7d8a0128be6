// Registered so that the channel exists; the client shows no tray icon, so every method answers
// "not implemented".
#include "plugins/system_tray/system_tray_plugin.h"

#include <memory>

#include "engine/method_channel.h"

namespace {

class SystemTrayPlugin {
 public:
  explicit SystemTrayPlugin(engine::Messenger& messenger) : _channel(messenger, "system_tray") {
    _channel.setMethodCallHandler(
        [](const engine::MethodCall&, engine::MethodResult result) { result.notImplemented(); });
  }

 private:
  engine::MethodChannel _channel;
};

}  // namespace

void system_tray_plugin_register_with_registrar(EnginePluginRegistrar* registrar) {
  auto* messenger = engine_plugin_registrar_get_messenger(registrar);
  engine::adoptPlugin(registrar, std::make_unique<SystemTrayPlugin>(*messenger));
}
