/*
 * Splits typed rule values into clean items and looks for white space in text, without keeping any
 * state.
 */
#include "client/controllers/settings/settings_text.h"

#include <glib.h>

#include "client/services/singbox/json_text.h"

namespace client::settings_text {

std::vector<std::string> splitItems(std::string_view value) {
  std::vector<std::string> items;
  std::size_t start = 0;
  // For "a,,b" the ranges are "a", an empty one and "b"; end then equals the size, so start passes
  // it and the loop ends.
  while (start <= value.size()) {
    std::size_t end = value.find_first_of(",\n", start);
    if (end == std::string_view::npos) end = value.size();
    std::string item = json_text::trim(value.substr(start, end - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = end + 1;
  }
  return items;
}

bool containsSpace(std::string_view text) {
  // The GLib character walk below needs valid UTF-8, so other bytes get an ASCII-only check.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    for (char c : text) {
      if (g_ascii_isspace(c)) return true;
    }
    return false;
  }
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    if (g_unichar_isspace(g_utf8_get_char(p))) return true;
    p = g_utf8_next_char(p);
  }
  return false;
}

}  // namespace client::settings_text
