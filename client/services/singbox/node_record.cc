/*
 * Keeps proxy node records in one of two forms and answers the same reads from either. An incoming
 * JSON value is checked against the flat shape: on a match its texts move into plain fields and
 * its options into typed entries, otherwise it is stored whole in _json. The flag _flat tells
 * which form holds the data, and the accessors branch on it. Writing a flat record rebuilds its
 * members in the order the shape check demands, so it reads back as flat. Asking it for a writable
 * member other than the rate switches it to JSON.
 */
#include "client/services/singbox/node_record.h"

#include <algorithm>
#include <limits>

namespace client {

namespace {

// Node records are three levels deep (record, options, a list of texts); a little room above
// that for records read back from the cache.
constexpr int kReleasedLevels = 6;

// Level 0 is the outermost value. Levels 0 to 5 recurse before clearing and level 6 only clears,
// which bounds the stack; anything nested deeper is freed by the library.
void release(nlohmann::ordered_json& value, int level) {
  using Json = nlohmann::ordered_json;
  if (!value.is_structured()) return;
  if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    if (level < kReleasedLevels) {
      for (auto& member : members) release(member.second, level + 1);
    }
    members.clear();
  } else {
    auto& elements = value.get_ref<Json::array_t&>();
    if (level < kReleasedLevels) {
      for (auto& element : elements) release(element, level + 1);
    }
    elements.clear();
  }
}

const char* fieldKey(NodeRecord::Field field) {
  switch (field) {
    case NodeRecord::Field::protocol:
      return "protocol";
    case NodeRecord::Field::name:
      return "name";
    case NodeRecord::Field::address:
      return "address";
    case NodeRecord::Field::port:
      return "port";
    case NodeRecord::Field::uuid:
      return "uuid";
  }
  return "";
}

// Appends a member the object does not have yet, its key made in its place.
void addMember(NodeRecord::Json& object, std::string_view key, NodeRecord::Json value) {
  // Emplaces straight into the vector beneath the ordered object, without a search for an equal
  // key; a key already there would be stored twice.
  object.get_ref<NodeRecord::Json::object_t&>().emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                                             std::forward_as_tuple(std::move(value)));
}

}  // namespace

void releaseFromLeaves(nlohmann::ordered_json& value) { release(value, 0); }

namespace jt = json_text;

namespace {

bool fitsInt32(const NodeRecord::Json& value) {
  // Unsigned values are compared as unsigned, because one above INT64_MAX would turn negative in
  // the signed read below. 2147483647 passes, 2147483648 does not.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<std::int32_t>::max();
  if (!value.is_number_integer()) return false;
  const auto number = value.get<std::int64_t>();
  return number >= std::numeric_limits<std::int32_t>::min() && number <= std::numeric_limits<std::int32_t>::max();
}

// Whether a JSON record has the flat form's shape: the parsers' members in their order, with
// their kinds of value, and nothing else.
bool flatShape(const NodeRecord::Json& value) {
  using Json = NodeRecord::Json;
  if (!value.is_object()) return false;
  const auto& members = value.get_ref<const Json::object_t&>();
  auto it = members.begin();
  auto at = [&](std::string_view key) { return it != members.end() && std::string_view(it->first) == key; };
  for (std::string_view key : {"protocol", "name", "address"}) {
    if (!at(key) || !it->second.is_string()) return false;
    ++it;
  }
  if (!at("port") || !fitsInt32(it->second)) return false;
  ++it;
  if (at("uuid")) {
    if (!it->second.is_string()) return false;
    ++it;
  }
  // NodeOptions takes its members from an object only, so a record whose rawConfig is a text or a
  // list has to stay JSON to keep that value.
  if (!at("rawConfig") || !it->second.is_object()) return false;
  ++it;
  if (at("rate")) ++it;
  return it == members.end();
}

}  // namespace

NodeOptions::Value NodeOptions::valueOf(Json value) {
  switch (value.type()) {
    case Json::value_t::null:
      return {};
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      return value.get<std::int64_t>();
    case Json::value_t::number_unsigned:
      if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) break;
      return value.get<std::int64_t>();
    case Json::value_t::string:
      return std::move(value.get_ref<std::string&>());
    case Json::value_t::array: {
      auto& elements = value.get_ref<Json::array_t&>();
      // The whole list is checked before the first text is moved out, so a mixed list such as
      // ["a", 1] reaches the JSON fallback intact. An empty list passes and becomes empty Texts.
      if (!std::all_of(elements.begin(), elements.end(), [](const Json& element) { return element.is_string(); })) break;
      Texts texts;
      texts.reserve(elements.size());
      for (auto& element : elements) texts.push_back(std::move(element.get_ref<std::string&>()));
      return texts;
    }
    default:
      break;
  }
  // Floats, objects, mixed lists and integers above INT64_MAX end here and are kept unconverted.
  return Value(std::in_place_type<Json>, std::move(value));
}

// The visitor moves texts and lists out of `value`, which is this function's own object, so a
// caller that passes a copy keeps its original.
NodeOptions::Json NodeOptions::jsonOf(Value value) {
  struct ToJson {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(bool flag) const { return flag; }
    Json operator()(std::int64_t number) const { return number; }
    Json operator()(std::string& text) const { return std::move(text); }
    Json operator()(Texts& texts) const {
      Json list(Json::value_t::array);
      auto& elements = list.get_ref<Json::array_t&>();
      elements.reserve(texts.size());
      for (auto& text : texts) elements.emplace_back(std::move(text));
      return list;
    }
    Json operator()(Json& json) const { return std::move(json); }
  };
  return std::visit(ToJson{}, value);
}

NodeOptions NodeOptions::fromJson(Json object) {
  NodeOptions options;
  if (!object.is_object()) return options;
  auto& members = object.get_ref<Json::object_t&>();
  options._entries.reserve(members.size());
  for (auto& [key, value] : members) options.addJson(key, std::move(value));
  // The values have been moved out by now; this frees the emptied object.
  releaseFromLeaves(object);
  return options;
}

// The temporary copy selects the && overload, which does the work; calling toJson() on *this would
// pick this overload again without end.
NodeOptions::Json NodeOptions::toJson() const& { return NodeOptions(*this).toJson(); }

NodeOptions::Json NodeOptions::toJson() && {
  Json object(Json::value_t::object);
  object.get_ref<Json::object_t&>().reserve(_entries.size());
  for (auto& [key, value] : _entries) addMember(object, key, jsonOf(std::move(value)));
  _entries.clear();
  return object;
}

NodeRecord::NodeRecord(Json::initializer_list_t members) : NodeRecord(Json(members)) {}

NodeRecord::NodeRecord(Json value) {
  // This check is what lets the code below read each member by position and kind without testing
  // it again.
  if (!flatShape(value)) {
    _json = std::move(value);
    return;
  }
  _flat = true;
  auto& members = value.get_ref<Json::object_t&>();
  auto it = members.begin();
  _protocol = std::move(it++->second.get_ref<std::string&>());
  _name = std::move(it++->second.get_ref<std::string&>());
  _address = std::move(it++->second.get_ref<std::string&>());
  _port = static_cast<std::int32_t>(it++->second.get<std::int64_t>());
  // No end check is needed: flatShape has made sure that rawConfig follows when uuid is absent.
  if (it->first == "uuid") {
    _hasUuid = true;
    _uuid = std::move(it++->second.get_ref<std::string&>());
  }
  _options = NodeOptions::fromJson(std::move(it++->second));
  if (it != members.end()) {
    _hasRate = true;
    _rate = std::move(it->second);
  }
  releaseFromLeaves(value);
}

NodeRecord NodeRecord::fromJson(Json value) { return NodeRecord(std::move(value)); }

NodeRecord NodeRecord::object() { return NodeRecord(Json::object()); }

// An empty but present uuid still yields a uuid member; only nullopt leaves it out. No rate is set
// here, so one has to be added through setRate.
NodeRecord NodeRecord::make(std::string_view protocol, std::string name, std::string address, int port,
                            std::optional<std::string> uuid, NodeOptions rawConfig) {
  NodeRecord node;
  node._flat = true;
  node._protocol = protocol;
  node._name = std::move(name);
  node._address = std::move(address);
  node._port = port;
  if (uuid) {
    node._hasUuid = true;
    node._uuid = std::move(*uuid);
  }
  node._options = std::move(rawConfig);
  return node;
}

NodeRecord::Json NodeRecord::toJson() const& { return NodeRecord(*this).toJson(); }

NodeRecord::Json NodeRecord::toJson() && {
  // Moving the JSON out leaves null behind, so the record then has no members.
  if (!_flat) return std::move(_json);
  Json node(Json::value_t::object);
  node.get_ref<Json::object_t&>().reserve(7);
  addMember(node, "protocol", std::move(_protocol));
  addMember(node, "name", std::move(_name));
  addMember(node, "address", std::move(_address));
  addMember(node, "port", _port);
  if (_hasUuid) addMember(node, "uuid", std::move(_uuid));
  addMember(node, "rawConfig", std::move(_options).toJson());
  if (_hasRate) addMember(node, "rate", std::move(_rate));
  *this = NodeRecord();
  return node;
}

std::string NodeRecord::dump() const { return toJson().dump(); }

bool NodeRecord::has(Field field) const {
  if (!_flat) return jt::member(_json, fieldKey(field)) != nullptr;
  // A flat record has its other four members even when their texts are empty.
  return field != Field::uuid || _hasUuid;
}

std::string NodeRecord::text(Field field, std::string_view fallback) const {
  if (!_flat) return jt::text(_json, fieldKey(field), fallback);
  // The port is the one flat field not stored as text, so plainText has nothing to point at.
  if (field == Field::port) return std::to_string(_port);
  const std::string* value = plainText(field);
  return value ? *value : std::string(fallback);
}

// The pointer leads into the record itself and must not be used after the record is changed or
// destroyed.
const std::string* NodeRecord::plainText(Field field) const {
  if (!_flat) {
    const Json* value = jt::member(_json, fieldKey(field));
    return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
  }
  switch (field) {
    case Field::protocol:
      return &_protocol;
    case Field::name:
      return &_name;
    case Field::address:
      return &_address;
    case Field::uuid:
      return _hasUuid ? &_uuid : nullptr;
    case Field::port:
      break;
  }
  return nullptr;
}

std::optional<std::int64_t> NodeRecord::port() const {
  if (_flat) return _port;
  const Json* value = jt::member(_json, "port");
  return value ? jt::intValue(*value) : std::nullopt;
}

NodeRecord::Json NodeRecord::rawConfig() const {
  if (_flat) return _options.toJson();
  const Json* options = jt::member(_json, "rawConfig");
  return options ? *options : Json();
}

// A null rate reads as missing here, yet toJson still writes it for a flat record.
const NodeRecord::Json* NodeRecord::rate() const {
  if (!_flat) return jt::member(_json, "rate");
  return _hasRate && !_rate.is_null() ? &_rate : nullptr;
}

void NodeRecord::setRate(Json rate) { (*this)["rate"] = std::move(rate); }

const NodeRecord::Json* NodeRecord::extra(std::string_view key) const {
  return _flat ? nullptr : jt::member(_json, key);
}

NodeRecord::Json& NodeRecord::operator[](std::string_view key) {
  if (_flat && key == "rate") {
    _hasRate = true;
    return _rate;
  }
  // toJson resets the whole record, _flat included, before its result is stored in _json, so the
  // JSON form is in force from here on.
  if (_flat) _json = std::move(*this).toJson();
  // Adding a member can move the others in memory, so a reference returned earlier must not be
  // used afterwards.
  return _json[std::string(key)];
}

bool operator==(const NodeRecord& a, const NodeRecord& b) {
  if (a._flat && b._flat) {
    return a._protocol == b._protocol && a._name == b._name && a._address == b._address && a._port == b._port &&
           a._hasUuid == b._hasUuid && a._uuid == b._uuid && a._options == b._options &&
           a._hasRate == b._hasRate && a._rate == b._rate;
  }
  // The forms may differ for equal content: a record built through operator[] stays JSON even with
  // the parsers' members in order.
  return a.toJson() == b.toJson();
}

// Works on the JSON form only; in a flat record _json is null and the plain fields keep their
// values.
void NodeRecord::release() noexcept { releaseFromLeaves(_json); }

void to_json(nlohmann::ordered_json& out, const NodeRecord& record) { out = record.toJson(); }

// Clearing first releases the old records before the vector overwrites them; the self check keeps
// that from emptying the source.
NodeList& NodeList::operator=(const NodeList& other) {
  if (this != &other) {
    clear();
    Base::operator=(other);
  }
  return *this;
}

NodeList& NodeList::operator=(NodeList&& other) noexcept {
  if (this != &other) {
    clear();
    Base::operator=(std::move(other));
  }
  return *this;
}

NodeList::~NodeList() { clear(); }

// Hides the vector's clear without overriding it, so a call through a Base reference skips the
// release step.
void NodeList::clear() noexcept {
  for (auto& record : *this) record.release();
  Base::clear();
}

}  // namespace client
