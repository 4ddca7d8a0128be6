// Translation files are read at start; a damaged asset must fail the start cleanly (an
// exception start-up reports), never crash. Filling arguments must never read an argument as a
// mark: filling every mark with "{}" gives the text back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/l10n/translations.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    auto translations = l10n::Translations::parse(text);
    if (auto found = translations.find("a.b")) {
      if (l10n::fill(*found, {"{}", "{}", "{}"}) != *found) std::abort();
    }
  } catch (const std::runtime_error&) {
  }
  if (l10n::fill(text, {"{}", "{}"}) != text) std::abort();
  return 0;
}
