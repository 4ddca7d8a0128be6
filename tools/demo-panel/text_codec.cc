/*
 * Wraps GLib's base64, URI and markup escaping so that callers get std::string results; each
 * function copies GLib's buffer and frees it before returning.
 */
#include "tools/demo-panel/text_codec.h"

#include <glib.h>

namespace demo {

std::string base64(const std::string& bytes) {
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(b64);
  g_free(b64);
  return out;
}

std::string base64Url(const std::string& bytes) {
  std::string out = base64(bytes);
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

// Maps '-' and '_' back, then pads to a multiple of four: "YQ" becomes "YQ==" and decodes to "a".
std::optional<std::string> fromBase64Url(std::string text) {
  for (char& c : text) {
    if (c == '-') c = '+';
    if (c == '_') c = '/';
  }
  while (text.size() % 4 != 0) text.push_back('=');
  // g_base64_decode skips characters outside the alphabet without an error, so bad text has to be
  // refused before the call.
  for (char c : text) {
    if (!g_ascii_isalnum(c) && c != '+' && c != '/' && c != '=') return std::nullopt;
  }
  gsize length = 0;
  guchar* raw = g_base64_decode(text.c_str(), &length);
  std::string bytes(reinterpret_cast<const char*>(raw), length);
  g_free(raw);
  return bytes;
}

std::string uriEscape(const std::string& text) {
  gchar* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out(e);
  g_free(e);
  return out;
}

std::string htmlEscape(const std::string& text) {
  gchar* e = g_markup_escape_text(text.c_str(), -1);
  std::string out(e);
  g_free(e);
  return out;
}

}  // namespace demo
