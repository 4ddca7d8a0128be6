#pragma once
// One proxy node: the members "protocol", "name", "address", "port", "uuid", "rawConfig" and
// "rate", in that order, as the link parsers make them. Ordered lists of them pass read-only
// between the node sources, the home page, the offline cache and the engine control. The
// offline cache stores a record as its JSON object, and a record read back from it may have any
// shape: members are read through the accessors here, which answer the same for every shape.
//
// A record of the parsers' shape keeps its members as plain fields (a long list is made and
// freed in a few heap blocks a record, where a JSON object takes one per member and text); any
// other shape is kept whole as JSON and written back as it came.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/singbox/json_text.h"

namespace client {

// Empties a value from its leaves up, so that each object and list is already empty when it is
// freed. The JSON library frees a value that holds objects or lists by first moving every
// member onto a work list of its own on the heap, then taking them off one by one: a heap block
// per object and two moves per member, over a long node list a quarter of the work of reading
// it. Past a few levels the rest is left to the library, whose way needs no stack however deep a
// value is.
void releaseFromLeaves(nlohmann::ordered_json& value);

// A link's own options ("rawConfig"): an ordered list of short keys, each with null, a boolean,
// an integer, a text or a list of texts kept in place, and any other value as JSON. A parser
// makes a dozen of them a record; as a JSON object they would cost a heap block each.
class NodeOptions {
 public:
  using Json = nlohmann::ordered_json;
  using Texts = std::vector<std::string>;
  using Value = std::variant<std::monostate, bool, std::int64_t, std::string, Texts, Json>;
  using Entry = std::pair<std::string, Value>;

  NodeOptions() = default;
  // Empty, with room for that many members: growing the list moves every member.
  explicit NodeOptions(std::size_t room) { _entries.reserve(room); }
  // The members of an object, each in the closest kind above (none for a value that is no
  // object).
  static NodeOptions fromJson(Json object);
  Json toJson() const&;
  Json toJson() &&;

  // Append a member the options do not have yet: a value of the kinds above, a text or null,
  // or a JSON value, which is kept in the closest kind.
  void add(std::string_view key, Value value) {
    _entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(std::move(value)));
  }
  void addText(std::string_view key, std::optional<std::string> text) {
    add(key, text ? Value(std::move(*text)) : Value());
  }
  void addJson(std::string_view key, Json value) { add(key, valueOf(std::move(value))); }

  const std::vector<Entry>& entries() const { return _entries; }

  friend bool operator==(const NodeOptions&, const NodeOptions&) = default;

  // A JSON value in the closest kind, and back.
  static Value valueOf(Json value);
  static Json jsonOf(Value value);

 private:
  std::vector<Entry> _entries;
};

class NodeRecord {
 public:
  using Json = nlohmann::ordered_json;

  // The members every record is read by.
  enum class Field { protocol, name, address, port, uuid };

  // A record with no members at all (it writes as null, as an empty JSON value does).
  NodeRecord() = default;
  // Member by member, as JSON: NodeRecord{{"name", "a"}, {"port", 443}}.
  NodeRecord(Json::initializer_list_t members);
  // Any JSON value: a record read back from the offline cache, or one made as JSON. One of the
  // parsers' shape becomes flat; any other is kept whole.
  static NodeRecord fromJson(Json value);
  // A record of no members that writes as {}.
  static NodeRecord object();
  // What the link parsers make: the uuid member only for the protocols that have one.
  static NodeRecord make(std::string_view protocol, std::string name, std::string address, int port,
                         std::optional<std::string> uuid, NodeOptions rawConfig);

  // The record as the JSON object the offline cache stores, members in their order.
  Json toJson() const&;
  Json toJson() &&;
  // Its compact JSON text.
  std::string dump() const;

  // Whether the member is there and not null.
  bool has(Field field) const;
  // json_text::text of the member (a text as it is, other values as their JSON text), or the
  // fallback when it is absent or null.
  std::string text(Field field, std::string_view fallback = {}) const;
  // The member's text when it is a text, else none.
  const std::string* plainText(Field field) const;
  // The port as json_text::intValue reads it; none when absent, null or not an integer.
  std::optional<std::int64_t> port() const;
  // The link's own options as JSON (an object for every record a parser makes; made afresh on
  // every call for a flat record); null when absent.
  Json rawConfig() const;
  // A flat record's options, else none.
  const NodeOptions* options() const { return _flat ? &_options : nullptr; }
  // The rate the panel gives the node, when it gives one (not null).
  const Json* rate() const;
  void setRate(Json rate);
  // A member other than the ones above, which only a record read back from the cache can have;
  // null when absent or null.
  const Json* extra(std::string_view key) const;

  // The record as one JSON value when it is kept as one, else null. A record not kept as JSON
  // is flat: its protocol, name and address are texts, its port an integer, its rawConfig the
  // options(), and it may have a uuid text and a rate, members in that order.
  const Json* asJson() const { return _flat ? nullptr : &_json; }

  // A member to write, made when it is absent: for building a record member by member. A flat
  // record asked for any member but its rate is kept as JSON from then on.
  Json& operator[](std::string_view key);

  // Equal when they write as equal JSON values.
  friend bool operator==(const NodeRecord& a, const NodeRecord& b);

  // Empties the record from its leaves up (see releaseFromLeaves).
  void release() noexcept;

 private:
  explicit NodeRecord(Json value);
  // Turns a flat record into one kept whole as JSON, with the same members.
  void _toJsonForm();

  // The flat form, which every record a parser makes has: the members as plain values, in
  // their usual order, uuid and rate when the flags say so.
  std::string _protocol;
  std::string _name;
  std::string _address;
  std::string _uuid;
  NodeOptions _options;
  Json _rate;
  std::int32_t _port = 0;
  bool _hasUuid = false;
  bool _hasRate = false;
  bool _flat = false;
  // Any other shape, kept whole: the fields above are unused.
  Json _json;
};

// A record writes into JSON as its object, so that lists of them convert as lists.
void to_json(nlohmann::ordered_json& out, const NodeRecord& record);

// A record read as a JSON value would be a converted copy, and a pointer into it would not
// outlive the call: the record's own accessors read it.
namespace json_text {
const Json* member(const NodeRecord& value, std::string_view key) = delete;
std::string text(const NodeRecord& value) = delete;
std::string text(const NodeRecord& object, std::string_view key, std::string_view fallback = {}) = delete;
}  // namespace json_text

// A node list as a vector of records, whose records are emptied from their leaves when the list
// lets them go.
class NodeList : public std::vector<NodeRecord> {
 public:
  using Base = std::vector<NodeRecord>;
  using Base::Base;
  NodeList() = default;
  NodeList(const NodeList&) = default;
  NodeList(NodeList&&) noexcept = default;
  NodeList(Base&& records) noexcept : Base(std::move(records)) {}
  NodeList(const Base& records) : Base(records) {}
  NodeList& operator=(const NodeList& other);
  NodeList& operator=(NodeList&& other) noexcept;
  ~NodeList();

  void clear() noexcept;
};

}  // namespace client
