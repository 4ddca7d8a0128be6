// What a GLib program would use for each URL given: one line per URL with the proxies of GLib's
// default resolver (the one GIO picks for this desktop), separated by blanks.
#include <gio/gio.h>

#include <cstdio>

int main(int argc, char** argv) {
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  for (int i = 1; i < argc; ++i) {
    g_autoptr(GError) error = nullptr;
    g_auto(GStrv) proxies = g_proxy_resolver_lookup(resolver, argv[i], nullptr, &error);
    if (!proxies) {
      std::printf("error: %s\n", error->message);
      continue;
    }
    g_autofree char* joined = g_strjoinv(" ", proxies);
    std::printf("%s\n", joined);
  }
  return 0;
}
