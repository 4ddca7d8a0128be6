#pragma once
// Map tiles for the client's tile map when it runs against the demo: plain grey squares with
// a graticule and their own coordinates, light or dark, drawn on request.
#include <optional>
#include <string>

namespace demo {

// "/tiles/<light|dark>/<z>/<y>/<x>" → PNG bytes, or none for any other path or a tile outside
// the world.
std::optional<std::string> mapTilePng(const std::string& path);

}  // namespace demo
