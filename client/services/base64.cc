#include "client/services/base64.h"

#include <glib.h>

namespace client {
namespace {
bool isAlphabet(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}
}  // namespace

std::string base64Encode(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string result(encoded);
  g_free(encoded);
  return result;
}

std::optional<std::string> base64DecodeStrict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  for (size_t i = 0; i < text.size() - padding; ++i) {
    if (!isAlphabet(text[i])) return std::nullopt;
  }
  if (text.empty()) return std::string();
  // Straight into the result: no NUL-terminated copy of the text, no second buffer.
  std::string result(text.size() / 4 * 3, '\0');
  gint state = 0;
  guint save = 0;
  gsize length = g_base64_decode_step(text.data(), text.size(), reinterpret_cast<guchar*>(result.data()), &state, &save);
  result.resize(length);
  return result;
}

}  // namespace client
