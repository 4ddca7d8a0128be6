/*
 * Decides which links count as web links and passes links to the browser opener.
 */
#include "client/services/url_opener.h"

#include <stdexcept>

#include <glib.h>

namespace client {
bool isWebLink(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                   host && *host;
  // The scheme and host strings belong to the parsed URI, so the verdict is computed before it is
  // released.
  g_uri_unref(uri);
  return web;
}

async::Task<void> openUrl(UrlOpener* browser, std::string url) {
  if (!browser) throw std::runtime_error("no URL opener");
  co_await browser->open(std::move(url));
}

}  // namespace client
