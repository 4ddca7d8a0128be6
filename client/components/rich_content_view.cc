/*
 * Shows rich text as a column of widgets that is thrown away and built again whenever the content
 * or the theme changes. setContent parses the text into _doc, and rebuild walks its blocks, making
 * a label for each text block and a row for bullets and features. Text labels go through addLabel,
 * which also records them in _labels and routes their links to openLink. Colours and font sizes
 * come from the registered stylesheet, while margins and icon colours are worked out in rebuild,
 * which is why a theme change has to run it again.
 */
#include "client/components/rich_content_view.h"

#include <cmath>

#include "client/components/line_icon.h"
#include "client/components/text_wrap.h"
#include "client/services/app_logger.h"
#include "client/services/url_opener.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// The same green in light and dark, unlike the cross, which takes the scheme's outline colour.
const ui::Color kRichFeatureGreen = ui::Color::fromArgb(0xFF34C759);

ui::Color richStrongText(bool dark) { return dark ? ui::Color{1, 1, 1, 0.70} : ui::Color{0, 0, 0, 0.87}; }
ui::Color richHeadingText(bool dark) { return dark ? ui::Color{1, 1, 1, 1} : ui::Color{0, 0, 0, 0.87}; }

std::string richContentStyle(const ui::StyleContext& s) {
  const bool dark = s.scheme.dark();
  std::string css;
  css += ".rich-text { font-size: " + s.px(12) + "; color: " + s.scheme.onSurfaceVariant.css() + "; }\n";
  css += ".rich-heading { font-size: " + s.px(13) + "; font-weight: 700; color: " + richHeadingText(dark).css() +
         "; }\n";
  css += ".rich-feature { font-size: " + s.px(12) + "; color: " + richStrongText(dark).css() + "; }\n";
  css += ".rich-feature.unsupported { color: " + s.scheme.outline.css() + "; }\n";
  css += ".rich-text link, .rich-feature link { color: " + s.scheme.primary.css() + "; }\n";
  return css;
}

// Expects text that is already markup: it is put inside the span as it stands, and escaping it
// here would show its tags as text.
std::string richLineHeight(const std::string& markup, const char* height) {
  return std::string("<span line_height=\"") + height + "\">" + markup + "</span>";
}

}  // namespace

// The last step, setContent, does the first build, so a view made with no text still goes through
// parse and rebuild.
RichContentView::RichContentView(std::string content, UrlOpener* browser)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _browser(browser) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("rich-content", richContentStyle);
    return true;
  }();
  (void)registered;
  set_name("rich-content");
  // The icons are painted, not styled: they follow a scheme change by being made again.
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] { rebuild(); });
  setContent(std::move(content));
}

RichContentView::~RichContentView() = default;

// The parse has to come before rebuild, which reads only _doc and never the text itself.
void RichContentView::setContent(std::string content) {
  _content = std::move(content);
  _doc = RichContent::parse(_content);
  rebuild();
}

// Returns true once the opening has been handed to `scope`, not once the browser has opened: the
// spawned work finishes later and its outcome isn't reported here. Being static, it takes
// everything it needs as arguments and can be called without a view.
bool RichContentView::openLink(const std::string& uri, UrlOpener* browser, async::Scope& scope) {
  // The parser keeps only web addresses; this is the last gate before the browser all the same.
  if (RichContent::safeLink(uri).empty() || !isWebLink(uri)) {
    appLogger.w("[RichContent] link refused");
    return false;
  }
  scope.spawn(openUrl(browser, uri), "rich content link");
  return true;
}

// Packs a label into `into`, which is either the view itself or a bullet or feature row, and
// returns it so that the caller can add margins or classes. `markup` must already be escaped,
// since set_markup parses it.
Gtk::Label& RichContentView::addLabel(Gtk::Box& into, const std::string& markup, const char* styleClass) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_markup(markup);
  label->get_style_context()->add_class(styleClass);
  label->set_xalign(0);
  label->set_yalign(0);
  wrapText(*label);
  label->set_halign(Gtk::ALIGN_FILL);
  label->set_hexpand(true);
  // Links never reach GTK's own handler, which would hand any scheme to the desktop.
  label->signal_activate_link().connect(
      [this](const Glib::ustring& uri) {
        // The result is dropped on purpose: a refused link must also count as handled, or GTK's
        // default handler would run next.
        openLink(uri, _browser, _scope);
        return true;
      },
      false);
  // Beside an icon or a bullet the text takes the rest of the row; one under the other, each
  // only its own height.
  into.pack_start(*label, into.get_orientation() == Gtk::ORIENTATION_HORIZONTAL ? Gtk::PACK_EXPAND_WIDGET
                                                                               : Gtk::PACK_SHRINK);
  // A borrowed pointer: the container owns the label, and the entry is good only until the next
  // rebuild.
  _labels.push_back(label);
  return *label;
}

void RichContentView::rebuild() {
  // The blocks are the box's own (managed): deleting one takes it out.
  for (Gtk::Widget* child : get_children()) delete child;
  // The deletes above left these pointers dangling, so the list is emptied before addLabel fills
  // it again in block order.
  _labels.clear();
  const double ui = ui::Theme::instance().scale();
  // Logical to whole device pixels, halves rounded away from zero: 1.5 gives 2 at scale 1 and 3 at
  // scale 2. The scale is read once per rebuild, so all margins of one build agree.
  auto px = [ui](double logical) { return int(std::lround(logical * ui)); };
  const bool markdown = _doc.kind == RichKind::markdown;

  for (const RichBlock& block : _doc.blocks) {
    const std::string markup = RichContent::markup(block.spans);
    switch (block.kind) {
      case RichBlock::Kind::gap: {
        auto* gap = Gtk::make_managed<Gtk::Box>();
        gap->set_size_request(-1, px(4));
        pack_start(*gap, Gtk::PACK_SHRINK);
        break;
      }
      case RichBlock::Kind::heading: {
        Gtk::Label& label = addLabel(*this, markup, "rich-heading");
        // Markdown headings get 2 below and nothing above; for the other kinds of text it is 4 on
        // both sides.
        label.set_margin_bottom(px(markdown ? 2 : 4));
        if (!markdown) label.set_margin_top(px(4));
        break;
      }
      case RichBlock::Kind::paragraph: {
        Gtk::Label& label = addLabel(*this, richLineHeight(markup, "1.5"), "rich-text");
        label.set_margin_bottom(px(markdown ? 2 : 6));
        break;
      }
      case RichBlock::Kind::bullet: {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
        // Level 1 sits at the edge and each further level moves in by 12, so level 3 starts at 24
        // logical pixels. Level 0 is treated as level 1.
        row->set_margin_start(px(12.0 * std::max(0, block.level - 1)));
        row->set_margin_bottom(px(3));
        auto* dot = Gtk::make_managed<Gtk::Label>();
        dot->set_markup(richLineHeight("• ", "1.5"));
        dot->get_style_context()->add_class("rich-text");
        dot->set_valign(Gtk::ALIGN_START);
        row->pack_start(*dot, Gtk::PACK_SHRINK);
        addLabel(*row, richLineHeight(markup, "1.5"), "rich-text");
        pack_start(*row, Gtk::PACK_SHRINK);
        break;
      }
      case RichBlock::Kind::feature: {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
        row->set_spacing(px(6));
        row->set_margin_bottom(px(5));
        auto* icon = Gtk::make_managed<LineIcon>(block.supported ? IconShape::checkCircle : IconShape::crossCircle, 14);
        // The colour is fixed at this point from the current scheme, so an icon that outlived a
        // scheme change would keep the old outline colour.
        icon->set(block.supported ? IconShape::checkCircle : IconShape::crossCircle,
                  block.supported ? kRichFeatureGreen : ui::Theme::instance().scheme().outline);
        icon->set_valign(Gtk::ALIGN_START);
        // Level with the first line of text.
        icon->set_margin_top(px(1.5));
        row->pack_start(*icon, Gtk::PACK_SHRINK);
        Gtk::Label& label = addLabel(*row, richLineHeight(markup, "1.4"), "rich-feature");
        // Goes on the label, not the row: the stylesheet's rule wants both classes on the same
        // widget.
        if (!block.supported) label.get_style_context()->add_class("unsupported");
        pack_start(*row, Gtk::PACK_SHRINK);
        break;
      }
    }
  }
  // GTK 3 widgets start hidden, so the ones just made need this on every rebuild, not only the
  // first.
  show_all();
}

}  // namespace client
