// The preference guard decides from the file's bytes alone whether the store can open it. Its
// quick check must agree with a full parse of well-formed UTF-8 without NUL bytes, or a file
// the store cannot open would be kept (or a sound one set aside).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <glib.h>
#include <nlohmann/json.hpp>

#include "client/services/prefs_guard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool valid = client::_isValid(bytes);
  // GLib's validator refuses NUL bytes, which is what the guard wants here.
  bool text = size > 0 && g_utf8_validate_len(bytes.data(), size, nullptr);
  bool object = false;
  if (text) {
    auto parsed = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    object = !parsed.is_discarded() && parsed.is_object();
  }
  if (valid != (text && object)) std::abort();
  return 0;
}
