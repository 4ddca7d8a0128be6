// Both writers against the library: a value replayed member by member through a writer comes
// out of the tree writer as the same value and out of the text writer as its dump(2).
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "client/services/singbox/config_writer.h"

using client::ConfigWriter;
using client::JsonTreeWriter;
using client::PrettyJsonWriter;
using Json = nlohmann::ordered_json;

namespace {

// Containers through the writer's own calls, scalars through text/number/flag where they have
// one, everything else (floats, null, integers beyond int64) copied.
void replayValue(const Json& value, ConfigWriter& out) {
  // Recurses so that every nested container goes through the writer too. Each begin is matched by
  // one end, and a key is always followed by exactly one value.
  if (value.is_object()) {
    out.beginObject();
    for (auto it = value.begin(); it != value.end(); ++it) {
      out.key(it.key());
      replayValue(it.value(), out);
    }
    out.end();
  } else if (value.is_array()) {
    out.beginArray();
    for (const auto& element : value) replayValue(element, out);
    out.end();
  } else if (value.is_string()) {
    out.text(value.get_ref<const std::string&>());
  } else if (value.is_boolean()) {
    // Booleans need a branch of their own, as the library doesn't count them as numbers.
    out.flag(value.get<bool>());
  } else if (value.is_number_integer() && !value.is_number_unsigned()) {
    // The library also reports unsigned values as integers, hence the second test. Without it the
    // largest uint64 would pass through int64 and come out as -1.
    out.number(value.get<std::int64_t>());
  } else {
    out.copy(value);
  }
}

// Replaces malformed UTF-8 with U+FFFD where the library's default would throw.
std::string dumped(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

// Four bytes a round, 1600 in all.
std::string longMalformed() {
  std::string text;
  for (int i = 0; i < 400; ++i) text += "é\xff\"";
  return text;
}

// Labels and texts both serve as object keys below, so each must be unique or a later entry would
// overwrite an earlier one.
const std::vector<std::pair<const char*, std::string>> kTexts = {
    {"empty", ""},
    {"plain", "plain text / with slash"},
    {"quote and backslash", "q\"b\\"},
    {"short escapes", "\b\f\n\r\t"},
    {"other controls and DEL", "\x01\x1f\x7f"},
    {"NUL", std::string("a\0b", 3)},
    {"non-ASCII", "中文 テスト é 🚀 \xc2\x80 \xe2\x80\xa8 \xef\xbf\xbe \xf4\x8f\xbf\xbf"},
    {"lone bytes", "\xff\xfe\x80"},
    {"overlong", "\xc0\xaf\xe0\x80\xaf"},
    {"surrogate", "\xed\xa0\x80\xed\xbf\xbf"},
    {"beyond U+10FFFF", "\xf4\x90\x80\x80\xf8\x88\x80\x80\x80"},
    {"cut short", "ok\xe4\xb8"},
    {"cut short inside", "\xe4\xb8x\xf0\x9f\x9a"},
    {"malformed past the library's buffer", longMalformed()},
};

Json awkwardValue() {
  Json texts = Json::object();
  for (const auto& [what, text] : kTexts) texts[what] = text;
  Json keys = Json::object();
  // The same texts as keys, because a key has to be escaped just like a value.
  for (const auto& [what, text] : kTexts) keys[text] = what;
  // Includes the limits of both 64-bit types, negative zero and the smallest positive double.
  Json numbers = Json::array({0, -1, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                              std::numeric_limits<std::uint64_t>::max(), 1.5, -0.0, 1e300, 5e-324, 123456789.0, true,
                              false, nullptr});
  Json nested = {{"empty object", Json::object()},
                 {"empty array", Json::array()},
                 {"empties inside", Json::array({Json::object(), Json::array(), Json::array({Json::array()})})},
                 {"deep", {{"a", {{"b", Json::array({1, "x", nullptr, Json::object({{"c", Json::array()}})})}}}}}};
  return Json{{"texts", texts}, {"keys", keys}, {"numbers", numbers}, {"nested", nested}};
}

}  // namespace

TEST(ConfigWriter, BothWritersGiveTheLibrarysDocument) {
  const Json value = awkwardValue();
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Each part is replayed bare, inside an array and two objects deep, so the indentation is
    // checked at different starting levels.
    for (const Json& part : {it.value(), Json::array({it.value()}), Json{{"wrapped", {{"twice", it.value()}}}}}) {
      JsonTreeWriter tree;
      replayValue(part, tree);
      // Compared with the part itself, not its dump: the tree keeps malformed bytes as they are,
      // and replacement happens only in text.
      EXPECT_EQ(tree.take(), part) << it.key();
      PrettyJsonWriter text;
      replayValue(part, text);
      EXPECT_EQ(text.take(), dumped(part)) << it.key();
    }
  }
}

TEST(ConfigWriter, CopiedValuesKeepTheLayoutAtAnyDepth) {
  const Json value = awkwardValue();
  for (int depth = 0; depth <= 3; ++depth) {
    for (bool memberwise : {false, true}) {
      Json expected = value;
      // Wraps the expected value as often as the loop below opens an object, so both sides sit at
      // the same depth.
      for (int i = 0; i < depth; ++i) expected = Json{{"level", expected}};
      PrettyJsonWriter text;
      ConfigWriter& out = text;
      for (int i = 0; i < depth; ++i) {
        out.beginObject();
        out.key("level");
      }
      if (memberwise) {
        out.beginObject();
        // The call with two arguments writes key and value in one step. Its result must equal
        // copying the whole object at once.
        for (auto it = value.begin(); it != value.end(); ++it) out.copy(it.key(), it.value());
        out.end();
      } else {
        out.copy(value);
      }
      for (int i = 0; i < depth; ++i) out.end();
      EXPECT_EQ(text.take(), dumped(expected)) << "depth " << depth << (memberwise ? ", member by member" : "");
    }
  }
}
