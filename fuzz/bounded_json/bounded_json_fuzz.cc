// Every JSON text from outside goes through this reader: no input may crash it, and what it
// accepts must survive the recursive operations (dump, copy, compare) that it exists to protect.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/json/bounded_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto sorted = bounded_json::parse(text);
  const auto ordered = bounded_json::parseOrdered(text);
  if (sorted.is_discarded() != ordered.is_discarded()) std::abort();
  if (sorted.is_discarded()) return 0;
  const auto copy = sorted;
  if (bounded_json::parse(copy.dump()) != sorted) std::abort();
  if (bounded_json::parseOrdered(ordered.dump()) != ordered) std::abort();
  return 0;
}
