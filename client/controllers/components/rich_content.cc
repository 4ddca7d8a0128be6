/*
 * Turns a description of unknown format into blocks of styled spans, and spans into markup. The
 * trimmed text is tried as a JSON feature list, then as HTML, then as Markdown, and is otherwise
 * one plain paragraph; the first match decides. HTML goes through libxml2 and a walker that
 * carries style and list depth down the tree, Markdown through a line reader with a scanner for
 * bold and italic. Spans hold unescaped text, and markup() escapes it when the tags are added.
 */
#include "client/controllers/components/rich_content.h"

#include <algorithm>
#include <memory>

#include <glib.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <nlohmann/json.hpp>

#include "client/services/singbox/text_forms.h"
#include "platform/json/bounded_json.h"

namespace client {
namespace {

// Deeper HTML is cut there: nothing a description needs nests that far.
constexpr int kMaxDepth = 48;

// Matches ASCII bytes only. No byte of a multi-byte UTF-8 character can match, which lets
// HtmlBlocks::text() work byte by byte.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trimAscii(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at "\n" alone: "a\r\nb" gives "a\r" and "b", and the "\r" goes when the caller trims.
// Empty text gives one empty line. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    std::size_t cut = text.find('\n', start);
    out.push_back(text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start));
    if (cut == std::string_view::npos) break;
    start = cut + 1;
  }
  return out;
}

// Line starts and ends without their blanks; a blank is any of Unicode's, as in "\u3000".
std::string_view trimStart(std::string_view s) {
  while (auto n = leadingSpace(s)) s.remove_prefix(n);
  return s;
}
std::string_view trimEnd(std::string_view s) {
  while (auto n = trailingSpace(s)) s.remove_suffix(n);
  return s;
}

// "^\s*[-*+]\s(.*)": the bullet's rest when the line is one.
std::optional<std::string_view> bulletRest(std::string_view line, bool needText) {
  line = trimStart(line);
  if (line.empty() || (line[0] != '-' && line[0] != '*' && line[0] != '+')) return std::nullopt;
  // The blank after the marker tells a bullet from emphasis: "* x" is a bullet, "**x**" is not.
  const std::size_t blank = leadingSpace(line.substr(1));
  if (blank == 0) return std::nullopt;
  std::string_view rest = line.substr(1 + blank);
  if (needText) {
    rest = trimStart(rest);
    if (rest.empty()) return std::nullopt;
  }
  return rest;
}

// The number of leading hashes when they are followed by white space, else 0.
int hashes(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  // Seven hashes or "##x" give 0. The line is not trimmed here, so the hashes must be its first
  // characters.
  if (n == 0 || n > 6 || leadingSpace(line.substr(n)) == 0) return 0;
  return static_cast<int>(n);
}

// An empty result means "not a feature list", and the callers then try the other formats. That
// covers broken JSON, a value that is not an array and an array without one usable feature.
std::vector<RichBlock> featureList(std::string_view trimmed) {
  std::vector<RichBlock> blocks;
  if (trimmed.empty() || trimmed.front() != '[') return blocks;
  nlohmann::json list = bounded_json::parse(trimmed);
  if (list.is_discarded() || !list.is_array()) return blocks;
  for (const auto& item : list) {
    // The key is checked first because operator[] on a const object must not be given a missing
    // key.
    if (!item.is_object() || !item.contains("feature")) continue;
    const auto& feature = item["feature"];
    std::string text;
    if (feature.is_string()) {
      text = feature.get<std::string>();
    } else if (!feature.is_null()) {
      // A number or nested value is shown as its JSON text, 12 as "12". The replace handler keeps
      // dump() from throwing on invalid UTF-8. A null leaves the text empty, and the item is
      // dropped below.
      text = feature.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    text = std::string(trimText(text));
    if (text.empty()) continue;
    RichBlock block;
    block.kind = RichBlock::Kind::feature;
    block.spans.push_back({text});
    // Only a real boolean true counts; a missing key, 1 or "true" reads as unsupported.
    block.supported = item.contains("support") && item["support"].is_boolean() && item["support"].get<bool>();
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// --- HTML through libxml2's parser, walked with a depth limit.

struct HtmlDocFree {
  // Frees the nodes along with the document, so the walker copies text into its spans and keeps no
  // pointers into the tree.
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

// Collects styled spans for the block being built and closes it with flush() wherever a block
// element starts or ends. Style and list depth follow the nesting of the elements, while `_kind`
// and `_level` apply to the next block flushed.
class HtmlBlocks {
 public:
  std::vector<RichBlock> take() {
    // Picks up text that no block element has closed yet. The blocks are moved out, so this is
    // called once, at the end.
    flush();
    return std::move(_blocks);
  }

  // Siblings are handled by the loop and children by recursion, so the stack grows with the
  // nesting only. A null node, as from an element without children or a document without a root,
  // does nothing.
  void walk(xmlNode* node, int depth) {
    for (; node; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        text(reinterpret_cast<const char*>(node->content));
        continue;
      }
      if (node->type != XML_ELEMENT_NODE) continue;
      const std::string name = asciiLower(reinterpret_cast<const char*>(node->name));
      if (name == "script" || name == "style" || name == "head" || name == "title" || name == "img" ||
          name == "iframe" || name == "object" || name == "embed" || name == "svg" || name == "noscript") {
        continue;
      }
      if (name == "br") {
        lineBreak();
        continue;
      }
      // An element at the limit is skipped with everything in it; text and line breaks directly at
      // that depth are still taken.
      if (depth >= kMaxDepth) continue;
      const Style saved = _style;
      const int savedList = _listDepth;
      const bool block = isBlock(name);
      // Closes the text before this element under its old kind. It has to come before `_kind` and
      // `_level` are set below, since flush() resets both.
      if (block) flush();
      if (name == "b" || name == "strong") _style.bold = true;
      if (name == "i" || name == "em") _style.italic = true;
      if (name == "a") {
        xmlChar* href = xmlGetProp(node, reinterpret_cast<const xmlChar*>("href"));
        // A refused or missing address leaves the link empty: the words stay, but they cannot be
        // clicked. xmlGetProp returns a copy, which is freed here.
        _style.link = href ? RichContent::safeLink(reinterpret_cast<const char*>(href)) : std::string();
        if (href) xmlFree(href);
      }
      if (name == "ul" || name == "ol") ++_listDepth;
      if (name == "li") {
        _kind = RichBlock::Kind::bullet;
        // An item inside two nested lists gets level 2; one outside any list still gets 1.
        _level = std::max(1, _listDepth);
      } else if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        _kind = RichBlock::Kind::heading;
        _level = name[1] - '0';
        _style.bold = true;
      }
      walk(node->children, depth + 1);
      if (block) flush();
      _style = saved;
      _listDepth = savedList;
    }
  }

 private:
  struct Style {
    bool bold = false, italic = false;
    std::string link;
  };

  static bool isBlock(const std::string& name) {
    static const char* const kBlocks[] = {"p", "div", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6",
                                          "blockquote", "pre", "section", "article", "header", "footer",
                                          "table", "tr", "td", "th", "dl", "dt", "dd", "hr", "body", "html"};
    return std::any_of(std::begin(kBlocks), std::end(kBlocks), [&](const char* b) { return name == b; });
  }

  // White space runs become one blank, as a browser shows them.
  void text(const char* raw) {
    if (!raw) return;
    for (const char* p = raw; *p; ++p) {
      const char c = *p;
      if (isSpace(c)) {
        // The blank keeps the style of where it was written, not of the word after it.
        if (!_pendingSpace) _spaceStyle = _style;
        _pendingSpace = true;
        continue;
      }
      // A blank is written only once a visible character follows, so blanks at the start or end of
      // a block or next to a line break vanish. "a \n b" becomes "a b". The flag outlives the
      // call, because a run may span several text nodes.
      if (_pendingSpace && !_spans.empty() && !_atLineStart) append(" ", _spaceStyle);
      _pendingSpace = false;
      _atLineStart = false;
      append(std::string_view(p, 1), _style);
    }
  }

  void append(std::string_view piece, const struct Style& style) {
    // Extends the last span while the style is unchanged. As text() adds single bytes, this keeps
    // a word in one span and a UTF-8 character in one piece.
    if (_spans.empty() || _spans.back().bold != style.bold || _spans.back().italic != style.italic ||
        _spans.back().link != style.link) {
      _spans.push_back({std::string(), style.bold, style.italic, style.link});
    }
    _spans.back().text += piece;
  }

  void lineBreak() {
    append("\n", _style);
    _atLineStart = true;
    _pendingSpace = false;
  }

  void flush() {
    while (!_spans.empty() && _spans.back().text == "\n") _spans.pop_back();
    // Nested blocks such as a div around a paragraph flush with nothing collected, and no empty
    // block is made. The resets below run even then.
    if (!_spans.empty()) {
      RichBlock block;
      block.kind = _kind;
      block.level = _level;
      block.spans = std::move(_spans);
      _blocks.push_back(std::move(block));
    }
    // The spans may have been moved from; clearing gives them a known state again.
    _spans.clear();
    _kind = RichBlock::Kind::paragraph;
    _level = 0;
    _pendingSpace = false;
    _atLineStart = true;
  }

  std::vector<RichBlock> _blocks;
  std::vector<RichSpan> _spans;
  Style _style, _spaceStyle;
  RichBlock::Kind _kind = RichBlock::Kind::paragraph;
  int _level = 0;
  int _listDepth = 0;
  bool _pendingSpace = false;
  bool _atLineStart = true;
};

std::vector<RichBlock> htmlBlocks(std::string_view trimmed) {
  // Recovery still yields a tree for unclosed or misnested tags, NONET forbids network access
  // while parsing, and NOIMPLIED adds no html or body element.
  const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                      HTML_PARSE_NOIMPLIED | HTML_PARSE_COMPACT;
  // Wrapped so that a fragment of bare text and inline tags still has one root.
  const std::string wrapped = "<div>" + std::string(trimmed) + "</div>";
  std::unique_ptr<xmlDoc, HtmlDocFree> doc(
      htmlReadMemory(wrapped.data(), static_cast<int>(wrapped.size()), nullptr, "UTF-8", options));
  if (!doc) return {};
  HtmlBlocks out;
  out.walk(xmlDocGetRootElement(doc.get()), 0);
  return out.take();
}

std::vector<RichBlock> markdownBlocks(std::string_view trimmed) {
  std::vector<RichBlock> blocks;
  for (std::string_view raw : lines(trimmed)) {
    std::string_view r = trimEnd(raw);
    std::string_view t = trimStart(r);
    RichBlock block;
    if (t.empty()) {
      // Gaps only separate blocks, so none is put before the first one. Later, each blank line
      // gives its own gap.
      if (blocks.empty()) continue;
      block.kind = RichBlock::Kind::gap;
    } else if (int level = hashes(t); level >= 1 && level <= 3 && !trimStart(t.substr(level)).empty()) {
      block.kind = RichBlock::Kind::heading;
      block.level = level;
      std::string_view rest = trimStart(t.substr(level));
      block.spans.push_back({std::string(rest), true});
    } else if (auto rest = bulletRest(t, true)) {
      block.kind = RichBlock::Kind::bullet;
      block.level = 1;
      block.spans = RichContent::inlineSpans(*rest);
    } else {
      // Uses the line trimmed only at its end, so a paragraph keeps its indentation.
      block.spans = RichContent::inlineSpans(r);
    }
    blocks.push_back(std::move(block));
  }
  return blocks;
}

}  // namespace

bool RichContent::isHtml(std::string_view t) {
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    // Needs a letter right after "<" and a ">" later on: "<b>" counts, "a < b" and "<3" do not.
    if (t[i] == '<' && isAsciiLetter(t[i + 1]) && t.find('>', i + 2) != std::string_view::npos) return true;
  }
  return false;
}

bool RichContent::isMarkdown(std::string_view t) {
  // Even an unclosed pair counts, whereas "*x*" alone does not and stays plain text with its
  // stars.
  if (t.find("**") != std::string_view::npos) return true;
  for (std::string_view line : lines(t)) {
    if (bulletRest(line, false) || hashes(line)) return true;
  }
  return false;
}

// Tests in the same order as parse(); a change to one belongs in the other as well. The text must
// come trimmed, since featureList() looks for "[" in first place.
RichKind RichContent::classify(std::string_view trimmed) {
  if (trimmed.empty()) return RichKind::empty;
  if (!featureList(trimmed).empty()) return RichKind::featureList;
  if (isHtml(trimmed)) return RichKind::html;
  if (isMarkdown(trimmed)) return RichKind::markdown;
  return RichKind::plain;
}

// In "a**b**c" the stars at 1 are closed by those at 4: plain "a", bold "b", then plain "c" from
// 6. Content is not scanned again, so stars inside a bold part stay as text, and so does a star
// that is never closed.
std::vector<RichSpan> RichContent::inlineSpans(std::string_view s) {
  std::vector<RichSpan> spans;
  std::string plain;
  auto flushPlain = [&] {
    if (!plain.empty()) spans.push_back({plain});
    plain.clear();
  };
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '*') {
      // "**x**" first, then "*x*", each with the shortest non-empty content.
      if (i + 1 < s.size() && s[i + 1] == '*') {
        std::size_t close = s.find("**", i + 3);
        if (close != std::string_view::npos) {
          flushPlain();
          spans.push_back({std::string(s.substr(i + 2, close - i - 2)), true});
          i = close + 2;
          continue;
        }
      }
      std::size_t close = s.find('*', i + 2);
      if (close != std::string_view::npos) {
        flushPlain();
        spans.push_back({std::string(s.substr(i + 1, close - i - 1)), false, true});
        i = close + 1;
        continue;
      }
    }
    plain += s[i];
    ++i;
  }
  flushPlain();
  return spans;
}

std::string RichContent::safeLink(std::string_view href) {
  std::string_view h = trimAscii(href);
  const std::string lower = asciiLower(h.substr(0, 8));
  const bool http = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
  if (!http) return {};
  GUri* uri = g_uri_parse(std::string(h).c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return {};
  const bool hasHost = g_uri_get_host(uri) && *g_uri_get_host(uri);
  g_uri_unref(uri);
  return hasHost ? std::string(h) : std::string();
}

std::string RichContent::markup(const std::vector<RichSpan>& spans) {
  std::string out;
  for (const auto& span : spans) {
    // Escaping comes before the tags are added; the other way round, the tags themselves would be
    // escaped and shown as text.
    gchar* escaped = g_markup_escape_text(span.text.c_str(), static_cast<gssize>(span.text.size()));
    std::string piece = escaped;
    g_free(escaped);
    if (span.italic) piece = "<i>" + piece + "</i>";
    if (span.bold) piece = "<b>" + piece + "</b>";
    if (!span.link.empty()) {
      gchar* href = g_markup_escape_text(span.link.c_str(), static_cast<gssize>(span.link.size()));
      piece = std::string("<a href=\"") + href + "\">" + piece + "</a>";
      g_free(href);
    }
    out += piece;
  }
  return out;
}

RichDocument RichContent::parse(std::string_view content) {
  RichDocument doc;
  const std::string_view trimmed = trimText(content);
  if (trimmed.empty()) return doc;
  // Comes first because a feature's text may itself hold tags or "**", which would otherwise make
  // the JSON pass for HTML or Markdown.
  if (auto features = featureList(trimmed); !features.empty()) {
    doc.kind = RichKind::featureList;
    doc.blocks = std::move(features);
  } else if (isHtml(trimmed)) {
    doc.kind = RichKind::html;
    // The kind stays html even when no block results, for instance when the text holds only an
    // image.
    doc.blocks = htmlBlocks(trimmed);
  } else if (isMarkdown(trimmed)) {
    doc.kind = RichKind::markdown;
    doc.blocks = markdownBlocks(trimmed);
  } else {
    doc.kind = RichKind::plain;
    doc.blocks.push_back({RichBlock::Kind::paragraph, {{std::string(trimmed)}}});
  }
  return doc;
}

}  // namespace client
