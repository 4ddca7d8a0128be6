#pragma once
// One proxy node: a text-keyed map of JSON values with the members "protocol", "name",
// "address", "port", "uuid", "rawConfig" and "rate". Ordered lists of them pass read-only
// between the node sources, the home page, the offline cache and the engine control.
#include <vector>

#include <nlohmann/json.hpp>

namespace client {

using NodeRecord = nlohmann::ordered_json;

// Empties a value from its leaves up, so that each object and list is already empty when it is
// freed. The JSON library frees a value that holds objects or lists by first moving every
// member onto a work list of its own on the heap, then taking them off one by one: a heap block
// per object and two moves per member, over a long node list a quarter of the work of reading
// it. Past a few levels the rest is left to the library, whose way needs no stack however deep a
// value is.
void releaseFromLeaves(nlohmann::ordered_json& value);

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
