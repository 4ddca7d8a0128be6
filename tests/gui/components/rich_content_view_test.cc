// Operator text on screen: every kind of description drawn as labels, with nothing of the
// operator's markup reaching Pango but the few marks the client writes itself, and links going
// only to the URL opener, only as web addresses.
#include <gtest/gtest.h>

#include <gtkmm/label.h>

#include "client/components/rich_content_view.h"
#include "client/services/url_opener.h"
#include "component_fixture.h"

namespace {

class RecordingUrlOpener : public client::UrlOpener {
 public:
  std::vector<std::string> opened;
  async::Task<void> open(std::string url) override {
    opened.push_back(url);
    co_return;
  }
};

std::vector<std::string> richTexts(const client::RichContentView& view) {
  std::vector<std::string> out;
  for (auto* label : view.labels()) out.push_back(label->get_text());
  return out;
}

TEST_F(Components, RichContentDrawsEachKindAndEscapesTheOperatorsText) {
  client::RichContentView view(R"([{"feature":"不限速","support":true},{"feature":"<b>Netflix</b>"}])");
  put(view);
  EXPECT_EQ(richTexts(view), (std::vector<std::string>{"不限速", "<b>Netflix</b>"})) << "shown as written";
  EXPECT_TRUE(view.labels()[1]->get_style_context()->has_class("unsupported"));
  real_input::savePicture(*window, screenshotPath("rich_content_features"));

  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"   ", {}},
      {"<p>a &lt;i&gt; b</p><script>alert(1)</script><ul><li>one<ul><li>two</li></ul></li></ul>", {"a <i> b", "one", "two"}},
      {"## Title\n- **bold** & <x\nplain *it*", {"Title", "bold & <x", "plain it"}},
      {"1 < 2 & 3 > 2", {"1 < 2 & 3 > 2"}},
  };
  for (const auto& [content, texts] : cases) {
    view.setContent(content);
    ui_testing::layout(*window);
    EXPECT_EQ(richTexts(view), texts) << content;
  }
}

TEST_F(Components, RichContentLinksOpenOnlyAsWebAddressesThroughTheOpener) {
  auto opener = std::make_shared<RecordingUrlOpener>();
  client::RichContentView view(R"html(<p><a href="https://ok.test/a?b=1&amp;c=2">good</a> <a href="javascript:alert(1)">bad</a></p>)html",
                               opener.get());
  put(view);
  ASSERT_EQ(view.labels().size(), 1u);
  Gtk::Label& label = *view.labels()[0];
  EXPECT_EQ(label.get_text(), "good bad");
  EXPECT_NE(label.get_label().find("href=\"https://ok.test/a?b=1&amp;c=2\""), std::string::npos);
  EXPECT_EQ(label.get_label().find("javascript"), std::string::npos) << "an unsafe link is text only";

  // What GTK hands the label when a link is clicked: ours opens it, GTK's own never runs.
  gboolean handled = FALSE;
  g_signal_emit_by_name(label.gobj(), "activate-link", "https://ok.test/a?b=1&c=2", &handled);
  EXPECT_TRUE(handled);
  async::Scope scope;
  EXPECT_FALSE(client::RichContentView::openLink("javascript:alert(1)", opener.get(), scope));
  EXPECT_FALSE(client::RichContentView::openLink("file:///etc/passwd", opener.get(), scope));
  EXPECT_FALSE(client::RichContentView::openLink("//ok.test/x", opener.get(), scope));
  ui_testing::pumpPending();
  EXPECT_EQ(opener->opened, std::vector<std::string>{"https://ok.test/a?b=1&c=2"});
}

}  // namespace
