/*
 * Compares the bounded JSON parser with nlohmann's own on ordinary text, and checks that too deep
 * or malformed text gives a discarded value instead of an exception.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/bounded_json.h"

namespace {

std::string nestedArrays(std::size_t depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Every level needs a value, so the innermost one holds 1: depth 2 gives {"a":{"a":1}}.
std::string nestedObjects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
  text += "1";
  return text + std::string(depth, '}');
}

TEST(BoundedJson, NestingUpToTheLimitReadsOneLevelMoreIsAFormatError) {
  using bounded_json::kMaxDepth;
  EXPECT_FALSE(bounded_json::parse(nestedArrays(kMaxDepth, "1")).is_discarded());
  EXPECT_FALSE(bounded_json::parse(nestedObjects(kMaxDepth)).is_discarded());
  EXPECT_TRUE(bounded_json::parse(nestedArrays(kMaxDepth + 1, "1")).is_discarded());
  EXPECT_TRUE(bounded_json::parse(nestedObjects(kMaxDepth + 1)).is_discarded());
  // Far beyond: refused, and nothing deep is left behind to copy or destroy.
  for (const auto& deep : {nestedArrays(100000), nestedObjects(100000), nestedArrays(100000).substr(0, 100000)}) {
    // The third text is cut to its 100000 opening brackets, so the limit also has to hold when
    // nothing is ever closed.
    EXPECT_TRUE(bounded_json::parse(deep).is_discarded());
    EXPECT_TRUE(bounded_json::parseOrdered(deep).is_discarded());
  }
  // Depth counts open containers, not how many there are side by side.
  std::string wide = "[";
  // Each element is kMaxDepth - 1 deep and the outer array adds one, so all 1000 sit exactly at
  // the limit.
  for (int i = 0; i < 1000; ++i) wide += (i ? "," : "") + nestedArrays(kMaxDepth - 1);
  EXPECT_EQ(bounded_json::parse(wide + "]").size(), 1000u);
}

TEST(BoundedJson, ReadsWhatTheStandardParserReads) {
  const std::string texts[] = {
      R"({"b":[1,-2,3.5,true,false,null,"t\u00e9"],"a":{"x":{}},"c":[]})", "42", R"("text")", "null",
      R"({"dup":1,"dup":2})", " [ 18446744073709551615 , -9223372036854775808 ] ",
  };
  for (const auto& text : texts) {
    EXPECT_EQ(bounded_json::parse(text), nlohmann::json::parse(text)) << text;
    EXPECT_EQ(bounded_json::parseOrdered(text), nlohmann::ordered_json::parse(text)) << text;
  }
  // The ordered variant keeps "z" before "a", where plain nlohmann::json would sort the keys.
  EXPECT_EQ(bounded_json::parseOrdered(R"({"z":1,"a":{"y":2,"b":3}})").dump(), R"({"z":1,"a":{"y":2,"b":3}})");
}

TEST(BoundedJson, MalformedTextIsDiscardedNeverThrown) {
  // Besides broken syntax, the list holds trailing text after a complete value and strings with
  // invalid or cut-off UTF-8.
  for (const std::string text : {"", " ", "{", "[1,]", R"({"a" 1})", "1 2", "\"\xff\"", "\"\xc3\"", "[1]x", "tru"}) {
    EXPECT_TRUE(bounded_json::parse(text).is_discarded()) << text;
    EXPECT_TRUE(bounded_json::parseOrdered(text).is_discarded()) << text;
  }
}

}  // namespace
