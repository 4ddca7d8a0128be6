/*
 * Keeps the requests in the order they were added and hands them out as entries or as JSON. Bodies
 * are masked on the way in, so both readers give out the masked form.
 */
#include "tools/demo-panel/journal.h"

#include <glib.h>

namespace demo {

void Journal::add(JournalEntry entry) {
  // The number is set here, over whatever the caller put in, so it follows the order of adding.
  entry.seq = _nextSeq++;
  entry.body = masked(entry.body);
  _entries.push_back(std::move(entry));
}

std::vector<JournalEntry> Journal::forRoute(const std::string& route) const {
  std::vector<JournalEntry> out;
  for (const auto& e : _entries) {
    // An entry without a route is found by its path instead.
    if (e.route == route || (e.route.empty() && e.path == route)) out.push_back(e);
  }
  return out;
}

// Works down through arrays and objects into a new value and leaves the input unchanged.
Json Journal::masked(const Json& body) {
  if (body.is_array()) {
    Json out = Json::array();
    for (const auto& item : body) out.push_back(masked(item));
    return out;
  }
  if (!body.is_object()) return body;
  Json out = Json::object();
  for (const auto& [key, value] : body.items()) {
    gchar* lower = g_ascii_strdown(key.c_str(), -1);
    // Matches part of the key in any ASCII case, so "old_password" and "Password" are both hidden.
    // The whole value is replaced, even an object.
    bool secret = std::string(lower).find("password") != std::string::npos;
    g_free(lower);
    out[key] = secret ? Json("***") : masked(value);
  }
  return out;
}

Json Journal::toJson() const {
  Json list = Json::array();
  for (const auto& e : _entries) {
    list.push_back({{"seq", e.seq},
                    {"method", e.method},
                    {"path", e.path},
                    {"route", e.route},
                    {"query", e.query},
                    {"body", e.body},
                    {"encrypted_body", e.encryptedBody},
                    {"authorization", e.authorization},
                    {"user_agent", e.userAgent},
                    {"content_type", e.contentType},
                    {"status", e.status},
                    {"fault", e.fault}});
  }
  return list;
}

}  // namespace demo
