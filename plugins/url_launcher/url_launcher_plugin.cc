// Channel "url_launcher": hands web links to the desktop's default browser.
//   canLaunch {"url"} -> bool; launch {"url"} -> true.
// Only http and https links with a host are opened: any other scheme (file:, a desktop entry, a
// custom handler) could run something on this machine, so it is refused with an error.
#include "plugins/url_launcher/url_launcher_plugin.h"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "engine/method_args.h"
#include "engine/method_channel.h"

namespace {

enum class UrlCheck { web, otherScheme, malformed };

UrlCheck checkUrl(const std::string& url) {
  g_autoptr(GError) error = nullptr;
  g_autoptr(GUri) uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &error);
  if (!uri) return UrlCheck::malformed;
  const char* scheme = g_uri_get_scheme(uri);
  if (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) {
    return UrlCheck::otherScheme;
  }
  const char* host = g_uri_get_host(uri);
  return host && *host ? UrlCheck::web : UrlCheck::malformed;
}

// Answers false and reports why when the link may not be opened.
bool refuse(UrlCheck check, const engine::MethodResult& result) {
  switch (check) {
    case UrlCheck::web:
      return false;
    case UrlCheck::otherScheme:
      result.error("unsupported_scheme", "only http and https links are opened");
      return true;
    case UrlCheck::malformed:
      break;
  }
  result.error("invalid_url", "the link is not a valid web address");
  return true;
}

void launched(GObject*, GAsyncResult* async, gpointer data) {
  std::unique_ptr<engine::MethodResult> result(static_cast<engine::MethodResult*>(data));
  g_autoptr(GError) error = nullptr;
  if (g_app_info_launch_default_for_uri_finish(async, &error)) {
    result->success(true);
  } else {
    result->error("launch_failed", error ? error->message : "the browser could not be started");
  }
}

class UrlLauncherPlugin {
 public:
  explicit UrlLauncherPlugin(engine::Messenger& messenger) : _channel(messenger, "url_launcher") {
    _channel.setMethodCallHandler(
        [](const engine::MethodCall& call, engine::MethodResult result) { handle(call, result); });
  }

 private:
  static void handle(const engine::MethodCall& call, const engine::MethodResult& result) {
    if (call.method != "canLaunch" && call.method != "launch") {
      result.notImplemented();
      return;
    }
    auto url = engine::stringArg(call.args, "url");
    if (!url) {
      result.error("invalid_argument", "url is missing");
      return;
    }
    UrlCheck check = checkUrl(*url);
    if (call.method == "canLaunch") {
      g_autoptr(GAppInfo) handler = nullptr;
      if (check == UrlCheck::web) {
        g_autofree char* raw = g_uri_parse_scheme(url->c_str());
        g_autofree char* scheme = g_ascii_strdown(raw, -1);
        handler = g_app_info_get_default_for_uri_scheme(scheme);
      }
      result.success(handler != nullptr);
      return;
    }
    if (refuse(check, result)) return;
    // The answer is owned by the callback, which GIO always calls.
    g_app_info_launch_default_for_uri_async(url->c_str(), nullptr, nullptr, launched,
                                            new engine::MethodResult(result));
  }

  engine::MethodChannel _channel;
};

}  // namespace

void url_launcher_plugin_register_with_registrar(EnginePluginRegistrar* registrar) {
  auto* messenger = engine_plugin_registrar_get_messenger(registrar);
  engine::adoptPlugin(registrar, std::make_unique<UrlLauncherPlugin>(*messenger));
}
