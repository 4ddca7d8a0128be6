#pragma once
// Plan descriptions and notices as panel operators write them: a JSON list of features, an HTML
// fragment, light markup (headings, bullets, bold, italics) or plain text. The text is sorted
// into one of these and turned into a small list of blocks that the view draws as Pango markup.
// Nothing is fetched and nothing runs: scripts and styles are dropped, images are not loaded,
// and only absolute http(s) links survive (opened through the URL opener by the view).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace client {

struct RichSpan {
  std::string text;
  bool bold = false;
  bool italic = false;
  // An absolute http or https address; empty for text that is no link.
  std::string link;

  bool operator==(const RichSpan&) const = default;
};

struct RichBlock {
  enum class Kind { paragraph, heading, bullet, feature, gap };

  Kind kind = Kind::paragraph;
  std::vector<RichSpan> spans;
  // Bullets: how deep the list is nested (1 for a top-level list); headings: their level.
  int level = 0;
  // Features: whether the plan has it.
  bool supported = false;
};

enum class RichKind { empty, featureList, html, markdown, plain };

struct RichDocument {
  RichKind kind = RichKind::empty;
  std::vector<RichBlock> blocks;
};

class RichContent {
 public:
  static RichDocument parse(std::string_view content);

  static RichKind classify(std::string_view trimmed);
  static bool isHtml(std::string_view trimmed);
  static bool isMarkdown(std::string_view trimmed);
  // The spans of one line of light markup: **bold** and *italic*, shortest matches first.
  static std::vector<RichSpan> inlineSpans(std::string_view line);
  // Pango markup of the spans, every text escaped.
  static std::string markup(const std::vector<RichSpan>& spans);
  // The address when it is an absolute http(s) one, else empty.
  static std::string safeLink(std::string_view href);
};

}  // namespace client
