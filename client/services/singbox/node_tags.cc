#include "client/services/singbox/node_tags.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>

#include <glib.h>

#include "client/services/singbox/json_text.h"
#include "client/services/singbox/text_forms.h"
#include "client/services/utf8.h"
#include "platform/glib/handles.h"

namespace client {

namespace jt = json_text;

namespace {

using RegexPtr = glib::Ref<GRegex>;

const std::vector<RegexPtr>& regionRegexes() {
  static const std::vector<RegexPtr> compiled = [] {
    std::vector<RegexPtr> result;
    for (const auto& row : regionGroupPatterns) {
      std::string pattern(row.pattern);
      // The table is a constant, so a compile failure is a programming error.
      // Compiled to machine code: every tag of a long list is matched against each of them.
      result.emplace_back(g_regex_new(pattern.c_str(), GRegexCompileFlags(G_REGEX_CASELESS | G_REGEX_OPTIMIZE),
                                      GRegexMatchFlags(0), nullptr));
    }
    return result;
  }();
  return compiled;
}

std::string upperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}
}  // namespace

const std::vector<std::string>& NodeTags::reservedTags() {
  static const std::vector<std::string> tags = [] {
    std::vector<std::string> result{std::string(outbound_tag::selector), std::string(outbound_tag::autoSelect),
                                    std::string(outbound_tag::direct), std::string(outbound_tag::block)};
    for (const auto& row : regionGroupPatterns) result.emplace_back(row.tag);
    return result;
  }();
  return tags;
}

bool NodeTags::isReserved(std::string_view tag) {
  const auto& reserved = reservedTags();
  return std::find(reserved.begin(), reserved.end(), tag) != reserved.end();
}

std::string NodeTags::nodeTag(const NodeRecord& node, std::size_t index) {
  using Field = NodeRecord::Field;
  if (const std::string* given = node.plainText(Field::name)) {
    auto trimmed = trimText(*given);
    if (!trimmed.empty()) return std::string(trimmed);
  } else if (node.has(Field::name)) {
    std::string name = jt::trim(node.text(Field::name));
    if (!name.empty()) return name;
  }
  return upperAscii(node.text(Field::protocol, "proxy")) + "-" + jt::trim(node.text(Field::address)) + "-" +
         std::to_string(index);
}

namespace {

// A node list is read in order, but each record is a chain of heap blocks (a flat record's long
// texts and options object, and from that its member list and each text; for a record kept as
// JSON its member list first) whose addresses the processor cannot guess: read one after
// another, every link waits on memory. Walking the list, the links of the records a few places
// ahead are asked for in stages, one link deeper each step nearer, so that they are in cache by
// the time the record is read.
class RecordPrefetch {
 public:
  // Whether the records' nested objects are read too, or only their own members.
  enum class Depth { members, nested };
  RecordPrefetch(const NodeList& nodes, Depth depth) : _nodes(nodes), _depth(depth) {}

  // Called before record `i` is read.
  void before(std::size_t i) const {
    if (i + 8 < _nodes.size()) {
      const NodeRecord& node = _nodes[i + 8];
      if (const jt::Json* whole = node.asJson()) {
        block(*whole);
      } else {
        texts(node);
        if (_depth == Depth::nested) __builtin_prefetch(node.options()->entries().data());
      }
    }
    if (i + 6 < _nodes.size()) {
      const NodeRecord& node = _nodes[i + 6];
      if (const jt::Json* whole = node.asJson()) {
        members(*whole);
      } else if (_depth == Depth::nested) {
        lines(node.options()->entries());
      }
    }
    if (i + 4 < _nodes.size()) {
      const NodeRecord& node = _nodes[i + 4];
      if (const jt::Json* whole = node.asJson()) {
        forEachMember(*whole, block);
      } else if (_depth == Depth::nested) {
        for (const auto& [key, value] : node.options()->entries()) {
          if (const auto* text = std::get_if<std::string>(&value)) __builtin_prefetch(text->data());
        }
      }
    }
    if (_depth == Depth::members) return;
    if (i + 2 < _nodes.size()) forEachMember(top(_nodes[i + 2]), members);
    if (i + 1 < _nodes.size()) forEachMember(top(_nodes[i + 1]), [](const jt::Json& nested) { forEachMember(nested, block); });
  }

 private:
  // What the last stages walk: a record kept as JSON; a flat record's options are done by then.
  static const jt::Json& top(const NodeRecord& node) {
    static const jt::Json none;
    const jt::Json* whole = node.asJson();
    return whole ? *whole : none;
  }

  // A flat record's texts that live on the heap.
  static void texts(const NodeRecord& node) {
    using Field = NodeRecord::Field;
    for (Field field : {Field::name, Field::address, Field::uuid}) {
      if (const std::string* text = node.plainText(field)) __builtin_prefetch(text->data());
    }
  }

  // The block a text or an object's member list hangs from.
  static void block(const jt::Json& value) {
    if (value.is_object()) {
      __builtin_prefetch(&value.get_ref<const jt::Json::object_t&>());
    } else if (value.is_string()) {
      __builtin_prefetch(&value.get_ref<const std::string&>());
    }
  }

  // An object's members themselves; its block must have been asked for before.
  static void members(const jt::Json& value) {
    if (value.is_object()) lines(value.get_ref<const jt::Json::object_t&>());
  }

  // Every cache line of a list's elements.
  template <typename List>
  static void lines(const List& list) {
    const char* from = reinterpret_cast<const char*>(list.data());
    const char* end = from + list.size() * sizeof(*list.data());
    for (const char* at = from; at < end; at += 64) __builtin_prefetch(at);
  }

  template <typename Each>
  static void forEachMember(const jt::Json& value, Each each) {
    if (!value.is_object()) return;
    for (const auto& member : value.get_ref<const jt::Json::object_t&>()) each(member.second);
  }

  const NodeList& _nodes;
  Depth _depth;
};

// The tags given out so far, as views in one open-addressed table: a set of its own nodes would
// cost a heap block per tag, made and freed again for every list.
class TakenTags {
 public:
  explicit TakenTags(std::size_t most) {
    std::size_t slots = 16;
    while (slots < most + most / 2) slots *= 2;
    _slots.resize(slots);
  }

  // Adds the tag unless it is there; answers whether it was added.
  bool insert(std::string_view tag) {
    std::string_view& slot = _slot(tag);
    if (slot.data()) return false;
    slot = tag;
    return true;
  }
  bool contains(std::string_view tag) { return _slot(tag).data() != nullptr; }

 private:
  // The tag's slot, or the empty one where it would go (a view of a text is never null).
  std::string_view& _slot(std::string_view tag) {
    const std::size_t mask = _slots.size() - 1;
    for (std::size_t at = std::hash<std::string_view>{}(tag) & mask;; at = (at + 1) & mask) {
      std::string_view& slot = _slots[at];
      if (!slot.data() || slot == tag) return slot;
    }
  }

  std::vector<std::string_view> _slots;
};

}  // namespace

std::vector<std::string> NodeTags::nodeTags(const NodeList& nodes) {
  // Views of the tags themselves: the result never grows past its reserve, so they stay put.
  std::vector<std::string> result;
  result.reserve(nodes.size());
  TakenTags taken(nodes.size() + reservedTags().size());
  for (const auto& reserved : reservedTags()) taken.insert(reserved);
  const RecordPrefetch prefetch(nodes, RecordPrefetch::Depth::members);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    prefetch.before(i);
    // Most tags are free: one look-up takes them.
    std::string& tag = result.emplace_back(nodeTag(nodes[i], i));
    if (taken.insert(tag)) continue;
    const std::string base = tag;
    for (int n = 2; taken.contains(tag); ++n) tag = base + " (" + std::to_string(n) + ")";
    taken.insert(tag);
  }
  return result;
}

nlohmann::ordered_json NodeTags::canonical(const nlohmann::ordered_json& value) {
  if (value.is_object()) {
    std::vector<const std::string*> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(&it.key());
    std::sort(keys.begin(), keys.end(), [](const std::string* a, const std::string* b) { return jt::lessUtf16(*a, *b); });
    nlohmann::ordered_json result = nlohmann::ordered_json::object();
    for (const std::string* key : keys) result[*key] = canonical(value.at(*key));
    return result;
  }
  if (value.is_array()) {
    nlohmann::ordered_json result = nlohmann::ordered_json::array();
    for (const auto& element : value) result.push_back(canonical(element));
    return result;
  }
  return value;
}

namespace {

using Json = nlohmann::ordered_json;

// Left out of the fingerprint at the top level of a record.
constexpr std::string_view kRateKey = "rate";

// How many records the fingerprint writes before it guesses the length of all of them.
constexpr std::size_t kFingerprintSampledNodes = 64;

// The text of a key and its colon, with the comma before it for every member but the first.
std::string writtenKey(const std::string& key, bool first) {
  std::string text = first ? "" : ",";
  {
    jt::TextOut json(text);
    json.quoted(key);
  }
  text.push_back(':');
  return text;
}

// The members of a record's objects come in a few key sequences (one per kind of link), so
// each sequence is sorted and its keys written once, and reused for every object that has it.
class MemberOrders {
 public:
  struct Order {
    std::vector<std::uint32_t> positions;  // of the members, in UTF-16 order of their keys
    std::vector<std::string> keys;         // each member's key as written, in that order
  };

  // The members (a JSON object's, or a flat record's options) in UTF-16 order of their keys; at
  // the top level without "rate".
  template <typename Members>
  const Order& of(const Members& members, bool dropRate) {
    // The shape of the last object of the same level comes first: lists hold runs of one kind.
    Known*& last = dropRate ? _lastTop : _lastNested;
    if (last && sameKeys(*last, members, dropRate)) return last->order;
    for (auto& known : _known) {
      if (&known != last && sameKeys(known, members, dropRate)) {
        last = &known;
        return known.order;
      }
    }
    _keys.clear();
    _positions.clear();
    std::uint32_t position = 0;
    for (auto it = members.begin(); it != members.end(); ++it, ++position) {
      if (dropRate && std::string_view(it->first) == kRateKey) continue;
      _keys.emplace_back(it->first);
      _positions.push_back(position);
    }
    std::vector<std::uint32_t> sorted(_keys.size());
    for (std::uint32_t i = 0; i < sorted.size(); ++i) sorted[i] = i;
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) { return jt::lessUtf16(_keys[a], _keys[b]); });
    Order order;
    for (std::uint32_t i : sorted) {
      order.positions.push_back(_positions[i]);
      order.keys.push_back(writtenKey((members.begin() + _positions[i])->first, order.keys.empty()));
    }
    // Past this many shapes an object is sorted afresh: the list is searched for every object.
    if (_known.size() >= 32) return _unshared.emplace_back(std::move(order));
    last = &_known.emplace_back(Known{_keys, _positions, std::move(order)});
    return last->order;
  }

 private:
  struct Known {
    std::vector<std::string_view> keys;
    std::vector<std::uint32_t> positions;
    Order order;
  };

  // Whether the members have the known keys at the known positions (a top-level rate aside),
  // told at the first member that differs.
  template <typename Members>
  static bool sameKeys(const Known& known, const Members& members, bool dropRate) {
    // A member more than the known keys can only be the top-level rate.
    const std::size_t count = known.keys.size();
    if (members.size() != count && !(dropRate && members.size() == count + 1)) return false;
    std::size_t matched = 0;
    std::uint32_t position = 0;
    for (auto it = members.begin(); it != members.end(); ++it, ++position) {
      if (dropRate && sameShortText(it->first, kRateKey)) continue;
      if (matched == known.keys.size() || known.positions[matched] != position || !sameShortText(known.keys[matched], it->first))
        return false;
      ++matched;
    }
    return matched == known.keys.size();
  }
  std::vector<std::string_view> _keys;
  std::vector<std::uint32_t> _positions;
  // Deques: an order handed out stays where it is while nested objects add theirs.
  std::deque<Known> _known;
  std::deque<Order> _unshared;
  Known* _lastTop = nullptr;
  Known* _lastNested = nullptr;
};

// The fingerprint's text as it is written: room is made ahead for each piece and the piece
// copied in, where a string would check its room and end for every character and key.
class WrittenText {
 public:
  // Inline even where the build inlines little: it is called for every piece of every record.
  [[gnu::always_inline]] char* room(std::size_t n) {
    if (_capacity - _size < n) grow(n);
    char* at = _data.get() + _size;
    _size += n;
    return at;
  }
  void put(char c) { *room(1) = c; }
  void put(std::string_view text) { copy(room(text.size()), text); }
  // Keys and most values are a few bytes: two overlapping words where memcpy would be a call.
  static void copy(char* to, std::string_view text) {
    const char* from = text.data();
    const std::size_t n = text.size();
    if (n > 16) {
      std::memcpy(to, from, n);
    } else if (n >= 8) {
      twoWords<std::uint64_t>(to, from, n);
    } else if (n >= 4) {
      twoWords<std::uint32_t>(to, from, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
    }
  }
  // The first and the last word of n bytes, n between one and two words.
  template <typename Word>
  static void twoWords(char* to, const char* from, std::size_t n) {
    Word head, tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + n - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + n - sizeof tail, &tail, sizeof tail);
  }
  // Gives back the end of the last room made that was not used.
  void unused(std::size_t n) { _size -= n; }
  void reserve(std::size_t capacity) {
    if (capacity > _capacity) grow(capacity - _size);
  }
  std::size_t size() const { return _size; }
  const char* data() const { return _data.get(); }

 private:
  void grow(std::size_t n) {
    std::size_t capacity = std::max({_capacity * 2, _size + n, std::size_t{4096}});
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (_size) std::memcpy(data.get(), _data.get(), _size);
    _data = std::move(data);
    _capacity = capacity;
  }

  std::unique_ptr<char[]> _data;
  std::size_t _size = 0;
  std::size_t _capacity = 0;
};

// Texts, numbers and literals as the library writes them; what needs the library's own writer
// (escapes, floats) goes through it into a scratch text first.
class CanonicalWriter {
 public:
  explicit CanonicalWriter(WrittenText& out) : _out(out), _scratchOut(_scratch) {}

  // A text, quoted and escaped.
  void text(std::string_view text) {
    char* at = _out.room(text.size() + 2);
    at[0] = '"';
    if (copyPlainJsonText(text, at + 1)) {
      at[text.size() + 1] = '"';
      return;
    }
    _out.unused(text.size() + 2);
    _scratch.clear();
    _scratchOut.quoted(text);
    _out.put(_scratch);
  }

  void integer(std::int64_t number) { decimal(number); }

  void value(const Json& value) {
    switch (value.type()) {
      case Json::value_t::string:
        text(value.get_ref<const std::string&>());
        return;
      case Json::value_t::null:
        _out.put("null");
        return;
      case Json::value_t::boolean:
        _out.put(value.get<bool>() ? std::string_view("true") : std::string_view("false"));
        return;
      case Json::value_t::number_integer:
        decimal(value.get<std::int64_t>());
        return;
      case Json::value_t::number_unsigned:
        decimal(value.get<std::uint64_t>());
        return;
      default:
        break;
    }
    _scratch.clear();
    if (!_scratchOut.simple(value)) _scratchOut.compact(value);
    _out.put(_scratch);
  }

 private:
  void decimal(auto number) {
    constexpr std::size_t kMost = 24;
    char* at = _out.room(kMost);
    auto [end, ec] = std::to_chars(at, at + kMost, number);
    _out.unused(kMost - static_cast<std::size_t>(end - at));
  }

  WrittenText& _out;
  std::string _scratch;
  jt::TextOut _scratchOut;
};

// The compact text of canonical(value), written straight from the value: the same bytes
// without building the sorted copy. At the top level a "rate" member is left out.
void writeCanonical(const Json& value, CanonicalWriter& writer, WrittenText& out, MemberOrders& orders, bool dropRate) {
  switch (value.type()) {
    case Json::value_t::object: {
      const auto& members = value.get_ref<const Json::object_t&>();
      const MemberOrders::Order& order = orders.of(members, dropRate);
      out.put('{');
      for (std::size_t i = 0; i < order.positions.size(); ++i) {
        out.put(order.keys[i]);
        const Json& member = (members.begin() + order.positions[i])->second;
        // Most members are texts, numbers and literals: written here, without a call a level down.
        if (member.is_structured()) {
          writeCanonical(member, writer, out, orders, false);
        } else {
          writer.value(member);
        }
      }
      out.put('}');
      break;
    }
    case Json::value_t::array: {
      out.put('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.put(',');
        first = false;
        writeCanonical(element, writer, out, orders, false);
      }
      out.put(']');
      break;
    }
    default:
      writer.value(value);
  }
}

// A flat record's options, as the same JSON object would be written.
void writeCanonical(const NodeOptions& options, CanonicalWriter& writer, WrittenText& out, MemberOrders& orders) {
  const auto& entries = options.entries();
  const MemberOrders::Order& order = orders.of(entries, false);
  out.put('{');
  for (std::size_t i = 0; i < order.positions.size(); ++i) {
    out.put(order.keys[i]);
    const NodeOptions::Value& value = entries[order.positions[i]].second;
    switch (value.index()) {
      case 0:
        out.put("null");
        break;
      case 1:
        out.put(std::get<bool>(value) ? std::string_view("true") : std::string_view("false"));
        break;
      case 2:
        writer.integer(std::get<std::int64_t>(value));
        break;
      case 3:
        writer.text(std::get<std::string>(value));
        break;
      case 4: {
        out.put('[');
        bool first = true;
        for (const std::string& text : std::get<NodeOptions::Texts>(value)) {
          if (!first) out.put(',');
          first = false;
          writer.text(text);
        }
        out.put(']');
        break;
      }
      default:
        writeCanonical(std::get<Json>(value), writer, out, orders, false);
    }
  }
  out.put('}');
}

// The same for a flat record, whose members' sorted order is known: address, name, port,
// protocol, rawConfig, uuid.
void writeCanonical(const NodeRecord& node, CanonicalWriter& writer, WrittenText& out, MemberOrders& orders) {
  if (const Json* whole = node.asJson()) {
    writeCanonical(*whole, writer, out, orders, true);
    return;
  }
  using Field = NodeRecord::Field;
  out.put("{\"address\":");
  writer.text(*node.plainText(Field::address));
  out.put(",\"name\":");
  writer.text(*node.plainText(Field::name));
  out.put(",\"port\":");
  writer.integer(*node.port());
  out.put(",\"protocol\":");
  writer.text(*node.plainText(Field::protocol));
  out.put(",\"rawConfig\":");
  writeCanonical(*node.options(), writer, out, orders);
  if (const std::string* uuid = node.plainText(Field::uuid)) {
    out.put(",\"uuid\":");
    writer.text(*uuid);
  }
  out.put('}');
}

}  // namespace

std::string NodeTags::nodesFingerprint(const NodeList& nodes) {
  if (nodes.empty()) return {};
  // Every node's text into one buffer, then sorted as views of it: no text of its own each.
  WrittenText all;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  spans.reserve(nodes.size());
  {
    CanonicalWriter writer(all);
    MemberOrders orders;
    const RecordPrefetch prefetch(nodes, RecordPrefetch::Depth::nested);
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      prefetch.before(i);
      std::size_t from = all.size();
      writeCanonical(nodes[i], writer, all, orders);
      spans.emplace_back(from, all.size() - from);
      // Room for the rest at the length of the first few, with some to spare: growing the text
      // by doubling copies it again and again and leaves big blocks behind in the heap.
      if (spans.size() == kFingerprintSampledNodes && nodes.size() > kFingerprintSampledNodes)
        all.reserve(all.size() / kFingerprintSampledNodes * nodes.size() / 8 * 9 + 4096);
    }
  }
  std::vector<std::string_view> texts;
  texts.reserve(spans.size());
  for (auto [from, length] : spans) texts.emplace_back(all.data() + from, length);
  jt::sortUtf16(texts);
  std::string joined;
  joined.reserve(all.size() + texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) joined += '\n';
    joined += texts[i];
  }
  return joined;
}

std::optional<std::string> NodeTags::rateLabel(const nlohmann::ordered_json& rate) {
  std::optional<double> value;
  if (rate.is_number()) {
    value = rate.get<double>();
  } else {
    value = parseDecimalDouble(jt::text(rate));
  }
  if (!value || !std::isfinite(*value) || *value < 0) return std::nullopt;
  char buffer[400];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value, std::chars_format::fixed, 2);
  if (ec != std::errc()) return std::nullopt;
  std::string formatted(buffer, end);
  // Trailing zeros after the point go, and the point with them when nothing is left.
  if (formatted.find('.') != std::string::npos) {
    while (formatted.back() == '0') formatted.pop_back();
    if (formatted.back() == '.') formatted.pop_back();
  }
  return formatted + "x";
}

std::vector<std::pair<std::string, std::string>> NodeTags::nodeRateLabels(const NodeList& nodes) {
  std::vector<std::string> tags = nodeTags(nodes);
  std::vector<std::pair<std::string, std::string>> result;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const auto* rate = nodes[i].rate();
    if (!rate) continue;
    if (auto label = rateLabel(*rate)) result.emplace_back(tags[i], *label);
  }
  return result;
}

namespace {

// The region patterns are alternatives of literal words, matched ignoring case. Every node tag
// of a long list meets all of them, so they are matched here as words: the tag is folded to
// lower case once (in GLib's regular expressions the Kelvin sign also matches "k" and the long
// s matches "s"; no other character matches an ASCII letter, and the Chinese words have no
// case) and searched for each word by its first byte. A pattern of any other form, and a tag
// that is not UTF-8, go to GRegex.
class RegionWords {
 public:
  RegionWords() {
    for (std::size_t row = 0; row < regionGroupPatterns.size(); ++row) {
      auto words = literalWords(regionGroupPatterns[row].pattern);
      if (!words) {
        _byRegex |= 1u << row;
        continue;
      }
      for (auto& word : *words) {
        auto first = static_cast<unsigned char>(word[0]);
        _byFirstByte[first].push_back({std::move(word), row});
      }
    }
  }

  unsigned matches(std::string_view tag) const {
    unsigned found = 0;
    if (_byRegex != kAllRows) {
      if (isUtf8(tag)) {
        const std::string folded = foldCase(tag);
        for (std::size_t at = 0; at < folded.size(); ++at) {
          for (const auto& word : _byFirstByte[static_cast<unsigned char>(folded[at])]) {
            if (folded.compare(at, word.text.size(), word.text) == 0) found |= 1u << word.row;
          }
        }
        found &= ~_byRegex;
      } else {
        found |= matchByRegex(tag, kAllRows & ~_byRegex);
      }
    }
    return found | matchByRegex(tag, _byRegex);
  }

 private:
  static constexpr unsigned kAllRows = (1u << regionGroupPatterns.size()) - 1;

  struct Word {
    std::string text;
    std::size_t row;
  };

  // "(a|b|c)" of ASCII letters, digits and blanks or of characters without case, in lower case.
  static std::optional<std::vector<std::string>> literalWords(std::string_view pattern) {
    if (pattern.size() < 3 || pattern.front() != '(' || pattern.back() != ')') return std::nullopt;
    std::vector<std::string> words;
    std::string_view rest = pattern.substr(1, pattern.size() - 2);
    while (true) {
      auto bar = rest.find('|');
      std::string word(rest.substr(0, bar));
      if (word.empty() || !caselessLiteral(word)) return std::nullopt;
      for (char& c : word) c = g_ascii_tolower(c);
      words.push_back(std::move(word));
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    return words;
  }

  static bool caselessLiteral(std::string_view word) {
    if (!isUtf8(word)) return false;
    for (const char* p = word.data(); p < word.data() + word.size(); p = g_utf8_next_char(p)) {
      gunichar c = g_utf8_get_char(p);
      if (c < 0x80) {
        if (!g_ascii_isalnum(static_cast<char>(c)) && c != ' ') return false;
      } else if (!g_unichar_isdefined(c) || g_unichar_tolower(c) != c || g_unichar_toupper(c) != c ||
                 g_unichar_totitle(c) != c) {
        return false;
      }
    }
    return true;
  }

  static std::string foldCase(std::string_view tag) {
    std::string folded;
    folded.reserve(tag.size());
    for (std::size_t i = 0; i < tag.size(); ++i) {
      if (tag.compare(i, 3, "\xE2\x84\xAA") == 0) {  // KELVIN SIGN
        folded.push_back('k');
        i += 2;
      } else if (tag.compare(i, 2, "\xC5\xBF") == 0) {  // LATIN SMALL LETTER LONG S
        folded.push_back('s');
        i += 1;
      } else {
        folded.push_back(g_ascii_tolower(tag[i]));
      }
    }
    return folded;
  }

  static unsigned matchByRegex(std::string_view tag, unsigned rows) {
    unsigned found = 0;
    for (std::size_t row = 0; row < regionGroupPatterns.size(); ++row) {
      if ((rows >> row & 1u) && NodeTags::matchesRegionByRegex(row, tag)) found |= 1u << row;
    }
    return found;
  }

  std::array<std::vector<Word>, 256> _byFirstByte;
  unsigned _byRegex = 0;
};

const RegionWords& regionWords() {
  static const RegionWords words;
  return words;
}

}  // namespace

unsigned NodeTags::regionMatches(std::string_view tag) { return regionWords().matches(tag); }

bool NodeTags::matchesRegion(std::size_t regionIndex, std::string_view tag) {
  return regionIndex < regionGroupPatterns.size() && (regionMatches(tag) >> regionIndex & 1u);
}

bool NodeTags::matchesRegionByRegex(std::size_t regionIndex, std::string_view tag) {
  const auto& regexes = regionRegexes();
  if (regionIndex >= regexes.size() || !regexes[regionIndex]) return false;
  return g_regex_match_full(regexes[regionIndex].get(), tag.data(), static_cast<gssize>(tag.size()), 0,
                            GRegexMatchFlags(0), nullptr, nullptr);
}

}  // namespace client
