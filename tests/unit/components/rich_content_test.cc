// How operators' descriptions are sorted and broken into blocks: feature lists, HTML (scripts,
// unsafe links, nested lists, entities and broken markup included), light markup and plain text.
#include <gtest/gtest.h>

#include "client/controllers/components/rich_content.h"

namespace {

using client::RichBlock;
using client::RichContent;
using client::RichKind;
using Kind = RichBlock::Kind;

// A compact picture of the blocks: "P:text", "H2:text", "B1:text", "F+:text", "F-:text", "_",
// with bold as *..*, italic as /../ and links as [text](href).
std::string shape(const std::vector<RichBlock>& blocks) {
  // Blocks are joined by " | ", so a missing, extra or merged block changes the string even when
  // the text stays the same.
  std::string out;
  for (const auto& b : blocks) {
    if (!out.empty()) out += " | ";
    switch (b.kind) {
      case Kind::paragraph: out += "P:"; break;
      case Kind::heading: out += "H" + std::to_string(b.level) + ":"; break;
      case Kind::bullet: out += "B" + std::to_string(b.level) + ":"; break;
      case Kind::feature: out += b.supported ? "F+:" : "F-:"; break;
      case Kind::gap: out += "_"; break;
    }
    for (const auto& s : b.spans) {
      std::string t = s.text;
      if (s.italic) t = "/" + t + "/";
      // Bold inside a heading is left out of the picture, so these expectations say nothing about
      // whether a heading's spans are bold.
      if (s.bold && b.kind != Kind::heading) t = "*" + t + "*";
      if (!s.link.empty()) t = "[" + t + "](" + s.link + ")";
      out += t;
    }
  }
  return out;
}

// HTML needs a real opening tag: "<1>", "< more >" and a lone "</b>" leave the text plain. It also
// wins over light markup when both are present. A JSON array is a feature list only if its objects
// have a "feature" key, and a bullet or heading mark counts only with a blank after it.
TEST(RichContentTest, Classification) {
  const std::pair<const char*, RichKind> cases[] = {
      {"   \n\t ", RichKind::empty},
      {R"([{"feature":"A","support":true},{"feature":"B"}])", RichKind::featureList},
      {R"([{"name":"A"}])", RichKind::plain},
      {R"([1, 2, 3])", RichKind::plain},
      {"Fast <b>lines</b> and **bold**", RichKind::html},
      {"less < more > fewer", RichKind::plain},
      {"a <1> b", RichKind::plain},
      {"closing only</b>", RichKind::plain},
      {"**Fast** lines", RichKind::markdown},
      {"a\n  * item", RichKind::markdown},
      {"#### four", RichKind::markdown},
      {"#tag", RichKind::plain},
      {"-item", RichKind::plain},
      {"*just italic*", RichKind::plain},
      // Blanks beyond ASCII count as blanks.
      {"-\u3000item", RichKind::markdown},
      {"##\u00A0Title", RichKind::markdown},
      {"\u3000+\u2003item", RichKind::markdown},
      {"-\u00ADitem", RichKind::plain},
  };
  for (const auto& [text, kind] : cases) {
    EXPECT_EQ(RichContent::parse(text).kind, kind) << text;
  }
}

TEST(RichContentTest, Blocks) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"feature":" A ","support":true},{"feature":"B","support":1},{"feature":""},{"feature":7,"support":"true"}])",
       "F+:A | F-:B | F-:7"},
      {"<p>One &amp; two &lt;b&gt;</p><p>Three<br>four</p>", "P:One & two <b> | P:Three\nfour"},
      {"<p>Hi<script>alert(1)</script><style>p{}</style> there</p><img src=\"http://x/y.png\">",
       "P:Hi there"},
      {"<a href=\"javascript:alert(1)\">bad</a> <a href=\"https://ok.test/p?a=1&amp;b=2\">good</a> "
       "<a href=\"/relative\">rel</a>",
       "P:bad [good](https://ok.test/p?a=1&b=2) rel"},
      {"<ul><li>one<ul><li>inner</li></ul></li><li>two</li></ul>", "B1:one | B2:inner | B1:two"},
      {"<h2>Title</h2><b>bold <i>both</i></b> plain", "H2:Title | P:*bold **/both/* plain"},
      {"<p>unclosed <b>bold<div>next", "P:unclosed *bold* | P:*next*"},
      {"## Head\n\n\nText **bold** and *it*\n- item *x*\n#### four\n**open", "H2:Head | _ | _ | P:Text *bold* and /it/ | B1:item /x/ | P:#### four | P:**open"},
      {"  * starred\n-dash", "B1:starred | P:-dash"},
      {"line one\n  line two", "P:line one\n  line two"},
      {"##\u00A0Title\n-\u3000item\u3000\n\u3000\nend", "H2:Title | B1:item | _ | P:end"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(shape(RichContent::parse(text).blocks), expected) << text;
  }
}

TEST(RichContentTest, MarkupEscapesEveryTextAndKeepsOnlySafeLinks) {
  // The span's fields are text, bold, italic and link, in that order. The link's address is
  // escaped too, and its tag encloses the italic one.
  std::vector<client::RichSpan> spans{{"a<b>&", true}, {"\"x\"", false, true, "https://h.test/?q=<1>"}};
  EXPECT_EQ(RichContent::markup(spans), "<b>a&lt;b&gt;&amp;</b><a href=\"https://h.test/?q=&lt;1&gt;\"><i>&quot;x&quot;</i></a>");
  // The scheme is compared without regard to case, but the address comes back as it was written.
  // An address without a scheme, or with a scheme and no host, gives an empty string, which shape
  // prints as plain text without a link.
  const std::pair<const char*, const char*> links[] = {
      {"https://a.test/x", "https://a.test/x"}, {"HTTP://A.test", "HTTP://A.test"}, {"javascript:alert(1)", ""},
      {"data:text/html,x", ""},                 {"//a.test/x", ""},                  {"https://", ""},
      {"file:///etc/passwd", ""},
  };
  for (const auto& [href, safe] : links) EXPECT_EQ(RichContent::safeLink(href), safe) << href;
}

// A parser that recursed once per level could run out of stack on either input. The brackets are
// never closed, so they are no valid JSON and the text counts as plain; for the HTML it is enough
// that parse returns and still sees HTML.
TEST(RichContentTest, DeepNestingIsCutNotRecursedInto) {
  std::string deepJson(100000, '[');
  EXPECT_EQ(RichContent::parse(deepJson).kind, RichKind::plain);
  std::string deepHtml;
  for (int i = 0; i < 5000; ++i) deepHtml += "<div>";
  deepHtml += "deep";
  auto doc = RichContent::parse(deepHtml);
  EXPECT_EQ(doc.kind, RichKind::html);
}

}  // namespace
