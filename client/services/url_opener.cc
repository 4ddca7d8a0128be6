#include "client/services/url_opener.h"

#include <stdexcept>

#include <glib.h>

namespace client {
namespace {

std::shared_ptr<UrlOpener>& current() {
  static std::shared_ptr<UrlOpener> opener;
  return opener;
}

}  // namespace

UrlOpener* urlOpener() { return current().get(); }
void setUrlOpener(std::shared_ptr<UrlOpener> opener) { current() = std::move(opener); }

bool isWebLink(const std::string& url) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                   host && *host;
  g_uri_unref(uri);
  return web;
}

async::Task<void> openUrl(std::string url) {
  // Kept alive while the desktop answers, even if start-up swaps the opener meanwhile.
  std::shared_ptr<UrlOpener> opener = current();
  if (!opener) throw std::runtime_error("no URL opener");
  co_await opener->open(std::move(url));
}

}  // namespace client
