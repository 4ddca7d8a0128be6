#include "client/services/singbox/node_record.h"

namespace client {

namespace {

// Node records are three levels deep (record, options, a list of texts); a little room above
// that for records read back from the cache.
constexpr int kReleasedLevels = 6;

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
  object.get_ref<NodeRecord::Json::object_t&>().emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                                             std::forward_as_tuple(std::move(value)));
}

}  // namespace

void releaseFromLeaves(nlohmann::ordered_json& value) { release(value, 0); }

namespace jt = json_text;

NodeRecord::NodeRecord(Json::initializer_list_t members) : _json(members) {}

NodeRecord NodeRecord::fromJson(Json value) { return NodeRecord(std::move(value)); }

NodeRecord NodeRecord::object() { return NodeRecord(Json::object()); }

NodeRecord NodeRecord::make(std::string_view protocol, std::string name, std::string address, int port,
                            std::optional<std::string> uuid, Json rawConfig) {
  Json node(Json::value_t::object);
  node.get_ref<Json::object_t&>().reserve(7);
  addMember(node, "protocol", std::string(protocol));
  addMember(node, "name", std::move(name));
  addMember(node, "address", std::move(address));
  addMember(node, "port", port);
  if (uuid) addMember(node, "uuid", std::move(*uuid));
  addMember(node, "rawConfig", std::move(rawConfig));
  return NodeRecord(std::move(node));
}

NodeRecord::Json NodeRecord::toJson() const& { return _json; }

NodeRecord::Json NodeRecord::toJson() && { return std::move(_json); }

std::string NodeRecord::dump() const { return _json.dump(); }

bool NodeRecord::has(Field field) const { return jt::member(_json, fieldKey(field)) != nullptr; }

std::string NodeRecord::text(Field field, std::string_view fallback) const {
  return jt::text(_json, fieldKey(field), fallback);
}

const std::string* NodeRecord::plainText(Field field) const {
  const Json* value = jt::member(_json, fieldKey(field));
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::optional<std::int64_t> NodeRecord::port() const {
  const Json* value = jt::member(_json, "port");
  return value ? jt::intValue(*value) : std::nullopt;
}

const NodeRecord::Json* NodeRecord::rawConfig() const { return jt::member(_json, "rawConfig"); }

const NodeRecord::Json* NodeRecord::rate() const { return jt::member(_json, "rate"); }

void NodeRecord::setRate(Json rate) { _json["rate"] = std::move(rate); }

const NodeRecord::Json* NodeRecord::extra(std::string_view key) const { return jt::member(_json, key); }

NodeRecord::Json& NodeRecord::operator[](std::string_view key) { return _json[std::string(key)]; }

void NodeRecord::release() noexcept { releaseFromLeaves(_json); }

void to_json(nlohmann::ordered_json& out, const NodeRecord& record) { out = record.toJson(); }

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

void NodeList::clear() noexcept {
  for (auto& record : *this) record.release();
  Base::clear();
}

}  // namespace client
