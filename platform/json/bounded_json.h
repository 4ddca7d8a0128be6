#pragma once
// The one way JSON from outside (panel answers, subscription lines, route lists, resolver and
// location answers, request bodies of the demo panel) is read. nlohmann's parser itself does not
// recurse, but copying, dumping and comparing a document do: a text nested a hundred thousand
// levels deep would overflow the stack the first time anyone touched the result. Such a text is
// refused here like any other malformed one.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace bounded_json {

// Objects and arrays may nest this deep; one level deeper is a format error of the input.
inline constexpr std::size_t kMaxDepth = 128;

// The document, or a discarded value (is_discarded()) when the text is not JSON, is not valid
// UTF-8 or nests deeper than kMaxDepth. Never throws for bad input.
nlohmann::json parse(std::string_view text);
// The same with the members of every object in the order the text wrote them.
nlohmann::ordered_json parseOrdered(std::string_view text);

}  // namespace bounded_json
