// The preference guard decides from the file's bytes alone whether the store can open it. Its
// check must agree with a full parse of well-formed UTF-8 without NUL bytes, nested no deeper
// than the bounded reader allows, or a file the store cannot open would be kept (or a sound one
// set aside).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "client/services/prefs_guard.h"
#include "platform/json/bounded_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool valid = client::_isValid(bytes);
  // GLib's validator refuses NUL bytes, which is what the guard wants here.
  bool text = size > 0 && g_utf8_validate_len(bytes.data(), size, nullptr);
  bool object = false;
  if (text) {
    // The store reads through the bounded parse: a document nested deeper than it allows is
    // one the store cannot open.
    std::size_t deepest = 0;
    nlohmann::json::parser_callback_t depth = [&](int level, nlohmann::json::parse_event_t event, nlohmann::json&) {
      if (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) {
        deepest = std::max(deepest, static_cast<std::size_t>(level) + 1);
      }
      return true;
    };
    auto parsed = nlohmann::json::parse(bytes, depth, /*allow_exceptions=*/false);
    object = !parsed.is_discarded() && parsed.is_object() && deepest <= bounded_json::kMaxDepth;
  }
  if (valid != (text && object)) std::abort();
  return 0;
}
