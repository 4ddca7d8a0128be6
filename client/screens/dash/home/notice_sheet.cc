/*
 * Builds the sheet for one notice: an optional title with its divider, and a rich-text body inside
 * a scroller wrapped in a scroll shadow. The constructor assembles everything once and leaves out
 * the parts that would be empty. From then on the window height signal drives limitTo, which caps
 * the scroller so that title and body together keep to the sheet's share.
 */
#include "client/screens/dash/home/notice_sheet.h"

#include <algorithm>
#include <cmath>


#include "client/components/text_wrap.h"
#include "client/services/singbox/text_forms.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Used by both the style and the scroll shadow, so that the shadow fades into the very colour of
// the sheet.
ui::Color noticeSheetBackground(bool dark) {
  return dark ? ui::Color::fromArgb(0xFF1B2433) : ui::Color::fromArgb(0xFFFFFFFF);
}

std::string noticeSheetStyle(const ui::StyleContext& s) {
  std::string css = ".notice-sheet-title { font-size: " + s.px(17) + "; font-weight: 700; }\n";
  css += std::string(".notice-sheet-divider { min-height: 1px; background-color: ") +
         (s.scheme.dark() ? "rgba(255,255,255,0.10)" : "rgba(0,0,0,0.08)") + "; }\n";
  // The card colour of the dark scheme, not the other sheets' darker one; 12 above the handle.
  css += ".bottom-sheet.app-sheet.notice-sheet-frame { background-color: " + noticeSheetBackground(s.scheme.dark()).css() +
         "; }\n";
  css += ".app-sheet-body.notice-sheet-content { padding-top: " + s.px(12) + "; }\n";
  return css;
}

}  // namespace

NoticeSheet::NoticeSheet(const std::string& title, const std::string& content, UrlOpener* browser)
    : AppSheet<bool>("notice", false), _body(std::string(trimText(content)), browser) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("notice-sheet", noticeSheetStyle);
    return true;
  }();
  (void)registered;
  const double ui = ui::Theme::instance().scale();
  auto px = [ui](double logical) { return int(std::lround(logical * ui)); };

  const std::string heading(trimText(title));
  _title.set_text(heading);
  _title.set_name("notice-sheet-title");
  _title.get_style_context()->add_class("notice-sheet-title");
  _title.set_xalign(0);
  wrapText(_title);
  _divider.get_style_context()->add_class("notice-sheet-divider");
  _divider.set_margin_top(px(12));
  _divider.set_margin_bottom(px(12));
  // A blank title is not attached at all, divider included; limitTo relies on this by asking for
  // the title's parent.
  if (!heading.empty()) {
    wrapper().append(_title);
    wrapper().append(_divider);
  }

  wrapper().addFrameClass("notice-sheet-frame");
  wrapper().column().get_style_context()->add_class("notice-sheet-content");
  _body.set_name("notice-sheet-body");
  _scroll.set_name("notice-sheet-scroll");
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // A short notice gets a sheet just as tall as its text; scrolling begins at the maximum limitTo
  // sets.
  _scroll.set_propagate_natural_height(true);
  _scroll.add(_body);
  _shadow = std::make_unique<ScrollShadow>(_scroll, noticeSheetBackground(ui::Theme::instance().dark()));
  // Decided on the parsed document, so content that yields no blocks adds no empty scroller.
  if (!_body.document().blocks.empty()) wrapper().append(*_shadow);

  _windowSize = wrapper().signalWindowHeight().connect([this](int height) { limitTo(height); });
  wrapper().show_all();
}

NoticeSheet::~NoticeSheet() = default;

// The body scrolls inside the sheet's share of the window, below the fixed title.
void NoticeSheet::limitTo(int windowHeight) {
  int minimum = 0, title = 0;
  // An unattached title takes no room and leaves the height at 0.
  if (_title.get_parent()) _title.get_preferred_height(minimum, title);
  const int chrome = title + int(std::lround(70 * ui::Theme::instance().scale()));
  // At scale 1, a window of 1000 with a title of 25 leaves 600 - 95 = 505 for the body. A window
  // of 200 would leave 25, so the floor of 80 applies.
  const int limit = std::max(80, int(windowHeight * maxHeightShare) - chrome);
  // Setting an unchanged limit is skipped, which spares a needless new layout.
  if (_scroll.get_max_content_height() != limit) _scroll.set_max_content_height(limit);
}

}  // namespace client
