/*
 * Reads JSON text into a document while limiting how deep it nests. The parser reports each value
 * to Builder, which puts it straight into its parent and keeps a stack of open containers. A false
 * from Builder ends the parse, and parseWith then drops the partial document and returns a
 * discarded value. Both public functions share this path and differ only in the document type.
 */
#include "platform/json/bounded_json.h"

#include <utility>
#include <vector>

namespace bounded_json {
namespace {

// Builds the document from the parser's events and stops the parse at the first container
// that would open below kMaxDepth. The stack holds only the containers still open, so a pointer
// into a parent stays valid until its child is closed.
template <class Json>
class Builder {
 public:
  using number_integer_t = typename Json::number_integer_t;
  using number_unsigned_t = typename Json::number_unsigned_t;
  using number_float_t = typename Json::number_float_t;
  using string_t = typename Json::string_t;
  using binary_t = typename Json::binary_t;

  explicit Builder(Json& root) : _root(root) {}

  bool null() { return put(nullptr); }
  bool boolean(bool value) { return put(value); }
  bool number_integer(number_integer_t value) { return put(value); }
  bool number_unsigned(number_unsigned_t value) { return put(value); }
  bool number_float(number_float_t value, const string_t&) { return put(value); }
  bool string(string_t& value) { return put(std::move(value)); }
  bool binary(binary_t& value) { return put(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::value_t::object); }
  // A repeated name finds the member already there, so the last value wins.
  bool key(string_t& name) {
    _member = &(*_open.back())[std::move(name)];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_array() { return close(); }

  // Returning false rather than throwing lets malformed text end in a discarded value.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) { return false; }

 private:
  // Stores a value where the parse now stands and returns its address: the root when nothing is
  // open, the end of an open array, or the member that key() has just chosen.
  template <class Value>
  Json* place(Value&& value) {
    if (_open.empty()) {
      _root = Json(std::forward<Value>(value));
      return &_root;
    }
    Json* parent = _open.back();
    if (parent->is_array()) {
      parent->emplace_back(std::forward<Value>(value));
      return &parent->back();
    }
    *_member = Json(std::forward<Value>(value));
    return _member;
  }
  template <class Value>
  bool put(Value&& value) {
    place(std::forward<Value>(value));
    return true;
  }
  bool open(typename Json::value_t type) {
    // The size is that of the stack before this container: with 127 open the 128th is accepted,
    // with 128 open the next is refused.
    if (_open.size() >= kMaxDepth) return false;
    _open.push_back(place(type));
    return true;
  }
  bool close() {
    _open.pop_back();
    return true;
  }

  Json& _root;
  std::vector<Json*> _open;
  // Set by key() and used by the very next value, so a nested object may overwrite it without
  // harm.
  Json* _member = nullptr;
};

template <class Json>
Json parseWith(std::string_view text) {
  Json root;
  Builder<Json> builder(root);
  // The whole text must be one document: empty text or anything but whitespace after the value, as
  // in "1 2", fails too.
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) return Json(Json::value_t::discarded);
  return root;
}

}  // namespace

nlohmann::json parse(std::string_view text) { return parseWith<nlohmann::json>(text); }

nlohmann::ordered_json parseOrdered(std::string_view text) { return parseWith<nlohmann::ordered_json>(text); }

}  // namespace bounded_json
