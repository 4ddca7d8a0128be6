/*
 * Reads request parameters in the types handlers want and maps paths to handlers. text and integer
 * both convert what param finds, and requireField builds on text, so all of them prefer the body
 * to the query.
 */
#include "tools/demo-panel/route_table.h"

#include <cerrno>
#include <cstdlib>

namespace demo {

std::optional<Json> Request::param(const std::string& name) const {
  // A key present in the body wins even when its value is null; the query is then not consulted.
  if (body.is_object() && body.contains(name)) return body[name];
  auto it = query.find(name);
  if (it != query.end()) return Json(it->second);
  return std::nullopt;
}

std::string Request::text(const std::string& name) const {
  auto value = param(name);
  if (!value || value->is_null()) return {};
  if (value->is_string()) return value->get<std::string>();
  if (value->is_number_integer()) return std::to_string(value->get<int64_t>());
  return value->dump();
}

// Reals are cut towards zero, so 1.9 gives 1. The text "12" gives 12, while "12a", an empty text
// or a number beyond 64 bits gives none.
std::optional<int64_t> Request::integer(const std::string& name) const {
  auto value = param(name);
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<int64_t>();
  if (value->is_number()) return static_cast<int64_t>(value->get<double>());
  if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
  if (value->is_string()) {
    const std::string s = value->get<std::string>();
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would reject a good number.
    errno = 0;
    long long n = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return std::nullopt;
    return n;
  }
  return std::nullopt;
}

void RouteTable::add(const std::string& method, const std::string& path, bool signedIn, Handler handler) {
  // The path alone is the key: adding it again replaces the earlier route, even under another
  // method.
  _routes[path] = Route{method, signedIn, std::move(handler)};
}

const RouteTable::Route* RouteTable::find(const std::string& path) const {
  auto it = _routes.find(path);
  return it == _routes.end() ? nullptr : &it->second;
}

Handler withContext(PanelContext& context, Json (*fn)(PanelContext&, Request&)) {
  // The context is held by reference and must outlive the handler.
  return [&context, fn](Request& r) { return fn(context, r); };
}

void requireField(const Request& request, const std::string& name, const std::string& message) {
  // A numeric 0 passes, since its text is "0"; absent, null and empty values fail.
  if (!request.text(name).empty()) return;
  throw PanelError(422, message, Json{{name, Json::array({message})}});
}

}  // namespace demo
