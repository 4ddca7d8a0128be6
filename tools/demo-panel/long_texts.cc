/*
 * Pads demo texts to a fixed character count with pieces of several scripts. It works in two
 * passes that share one padding routine: one edits the stored catalogue in place, the other walks
 * a finished JSON answer recursively and replaces members chosen by key. Plan and notice contents
 * are padded in the first pass, in their own format, so their key is absent from the second pass's
 * list.
 */
#include "tools/demo-panel/long_texts.h"

#include <array>
#include <string_view>

#include <glib.h>

#include "tools/demo-panel/panel_state.h"

namespace demo {
namespace {

// One piece of each script in turn; none holds a space or a hyphen a line could break at.
constexpr std::array<std::string_view, 4> kRun = {"Supercalifragilistic", "长文本没有空格的测试", "🚀🌏😀",
                                                  "ДлинныйТекст"};

// Counts code points, not bytes: "长文本" is 3 characters in 9 bytes. g_utf8_strlen needs valid
// UTF-8, so other text falls back to its byte count.
std::size_t characters(const std::string& text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)
             ? static_cast<std::size_t>(g_utf8_strlen(text.data(), static_cast<gssize>(text.size())))
             : text.size();
}

// The members whose text a screen shows as it stands.
bool isShownText(const std::string& key) {
  static constexpr std::array<std::string_view, 7> keys = {"name", "title", "message", "subject",
                                                           "period", "code", "server_rate"};
  for (auto k : keys) {
    if (key == k) return true;
  }
  return false;
}

std::string lengthenedContent(const std::string& content) {
  // Starting from an empty text gives a full run of 200 characters, however long the content
  // already is.
  const std::string run = lengthened("");
  // With exceptions off, markup or HTML parses to a discarded value, which fails the array test
  // below.
  Json features = Json::parse(content, nullptr, false);
  if (features.is_array()) {
    features.push_back({{"feature", run}, {"support", true}});
    return features.dump();
  }
  if (!content.empty() && content.front() == '<') return content + "<p>" + run + "</p>";
  return content + "\n" + run;
}

}  // namespace

std::string lengthened(const std::string& text) {
  std::string out = text;
  std::size_t count = characters(out);
  // One round of the pieces is 20 + 10 + 3 + 12 = 45 characters, so an empty text takes four
  // rounds (180) and then the first piece (20).
  for (std::size_t piece = 0; count < kLongTextLength; piece = (piece + 1) % kRun.size()) {
    const char* p = kRun[piece].data();
    const char* end = p + kRun[piece].size();
    while (p < end && count < kLongTextLength) {
      // Stepping by whole characters means the cut at the limit can't split a multi-byte sequence.
      const char* next = g_utf8_next_char(p);
      out.append(p, next);
      p = next;
      ++count;
    }
  }
  return out;
}

void lengthenDemoData(PanelState& state) {
  for (auto& node : state.nodes) node.name = lengthened(node.name);
  for (auto& plan : state.plans) plan.content = lengthenedContent(plan.content);
  for (auto& notice : state.notices) notice.content = lengthenedContent(notice.content);
}

void lengthenAnswer(Json& body) {
  if (body.is_array()) {
    for (auto& item : body) lengthenAnswer(item);
    return;
  }
  if (!body.is_object()) return;
  for (auto& [key, value] : body.items()) {
    // Plan and notice contents were lengthened in their own format (lengthenDemoData).
    if (isShownText(key) && value.is_string()) {
      value = lengthened(value.get<std::string>());
    } else if (key == "server_rate" && value.is_number()) {
      // A numeric rate turns into a text here: 1.5 becomes "1.5Supercali...".
      value = lengthened(value.dump());
    } else {
      // A listed key that holds a list or an object also lands here and is descended into; plain
      // values return unchanged.
      lengthenAnswer(value);
    }
  }
}

}  // namespace demo
