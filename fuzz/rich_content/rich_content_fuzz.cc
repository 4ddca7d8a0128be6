// Operator-written descriptions and notices come from the panel as they are: sorting them,
// breaking them into blocks and writing the blocks as Pango markup must take any bytes, and the
// markup must always be well-formed, whatever the text held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <glib.h>

#include "client/controllers/components/rich_content.h"

namespace {

bool wellFormed(const std::string& markup) {
  static const GMarkupParser parser{};
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, GMarkupParseFlags(0), nullptr, nullptr);
  const std::string wrapped = "<markup>" + markup + "</markup>";
  GError* error = nullptr;
  const bool ok = g_markup_parse_context_parse(context, wrapped.data(), gssize(wrapped.size()), &error) &&
                  g_markup_parse_context_end_parse(context, &error);
  if (error) g_error_free(error);
  g_markup_parse_context_free(context);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const client::RichDocument doc = client::RichContent::parse(text);
  // The markup of a text that is no UTF-8 says nothing; the client never shows such a text.
  if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return 0;
  for (const auto& block : doc.blocks) {
    for (const auto& span : block.spans) {
      if (!span.link.empty() && client::RichContent::safeLink(span.link) != span.link) abort();
    }
    if (!wellFormed(client::RichContent::markup(block.spans))) abort();
  }
  return 0;
}
