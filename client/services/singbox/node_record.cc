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

}  // namespace

void releaseFromLeaves(nlohmann::ordered_json& value) { release(value, 0); }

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
  for (auto& record : *this) releaseFromLeaves(record);
  Base::clear();
}

}  // namespace client
