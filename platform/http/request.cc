/*
 * Turns a request's parts into the URL it is sent to and into the short path that error texts may
 * show. Headers is a small list searched by name, ignoring case. Request::url joins base, path and
 * query afresh on each call; pathOnly parses that result when the path is absolute or there is no
 * base.
 */
#include "platform/http/request.h"

#include <algorithm>
#include <strings.h>

#include <glib.h>

#include "platform/glib/handles.h"

namespace http {
namespace {

bool sameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Percent-encodes everything but letters, digits and "-._~", so a "&" inside a value becomes "%26"
// and cannot start another parameter.
std::string escape(const std::string& text) {
  return glib::Chars(g_uri_escape_string(text.c_str(), nullptr, FALSE)).get();
}

}  // namespace

bool isAbsoluteUrl(const std::string& path) {
  return g_str_has_prefix(path.c_str(), "http://") || g_str_has_prefix(path.c_str(), "https://") ||
         g_str_has_prefix(path.c_str(), "ws://") || g_str_has_prefix(path.c_str(), "wss://");
}

// Overwriting in place keeps the entry's position and its first spelling, so a name is never
// listed twice.
void Headers::set(const std::string& name, std::string value) {
  for (auto& [key, existing] : _entries) {
    if (sameName(key, name)) {
      existing = std::move(value);
      return;
    }
  }
  _entries.emplace_back(name, std::move(value));
}

void Headers::remove(const std::string& name) {
  std::erase_if(_entries, [&](const auto& e) { return sameName(e.first, name); });
}

std::optional<std::string> Headers::get(const std::string& name) const {
  for (const auto& [key, value] : _entries) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

std::string Request::url() const {
  std::string url;
  if (isAbsoluteUrl(path) || baseUrl.empty()) {
    url = path;
  } else if (!baseUrl.empty() && baseUrl.back() == '/' && !path.empty() && path.front() == '/') {
    url = baseUrl + path.substr(1);
  } else if (!baseUrl.empty() && baseUrl.back() != '/' && !path.empty() && path.front() != '/') {
    url = baseUrl + "/" + path;
  } else {
    url = baseUrl + path;
  }
  if (query.empty()) return url;
  // A fragment has to stay last, so it is cut off and put back after the parameters: with no base,
  // "/a?x=1#f" and k = "a b" give "/a?x=1&k=a%20b#f".
  const auto hash = url.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = url.substr(hash);
    url.resize(hash);
  }
  char joiner = url.find('?') == std::string::npos ? '?' : '&';
  for (const auto& [key, value] : query) {
    url += joiner;
    url += escape(key) + "=" + escape(value);
    joiner = '&';
  }
  return url + fragment;
}

std::string Request::pathOnly() const {
  // The base is left out here: "status?x=1" becomes "/status".
  if (!baseUrl.empty() && !isAbsoluteUrl(path)) {
    std::string relative = path.substr(0, path.find_first_of("?#"));
    return relative.empty() || relative.front() != '/' ? "/" + relative : relative;
  }
  const std::string full = url();
  GUri* parsed = g_uri_parse(full.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!parsed) {
    // Not a URL at all: never echo it, it might hold anything.
    return "?";
  }
  std::string p = g_uri_get_path(parsed);
  g_uri_unref(parsed);
  return p.empty() ? "/" : p;
}

bool Request::option(const std::string& key) const {
  auto it = options.find(key);
  // The type is tested first because get<bool> throws on other types; a missing key, 1 or "true"
  // counts as false.
  return it != options.end() && it->second.is_boolean() && it->second.get<bool>();
}

}  // namespace http
