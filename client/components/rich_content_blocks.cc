/*
 * Turns rich text into a vertical box of labels. RichContent::parse splits the text into blocks,
 * and each block becomes one label, or an empty box for a gap, with its kind choosing the style
 * class and any prefix. Sizes and colours come from the stylesheet that the first call registers
 * with the theme, so the labels carry nothing but classes and markup.
 */
#include "client/components/rich_content_blocks.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "client/controllers/components/rich_content.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string richBlocksStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".rich-block { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".rich-heading { font-size: " + s.px(13) + "; font-weight: 700; color: " + c.onSurface.css() +
         "; margin-bottom: " + s.px(2) + "; }\n";
  css += ".rich-gap { min-height: " + s.px(4) + "; }\n";
  css += ".rich-feature-off { color: " + c.outline.css() + "; }\n";
  css += ".rich-feature-on { color: " + c.onSurface.withAlpha(0.87).css() + "; }\n";
  return css;
}

}  // namespace

Gtk::Widget& makeRichContentBlocks(const std::string& content) {
  // A static local is initialised once, so the style is registered on the first call however many
  // columns are built.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("rich-content-blocks", richBlocksStyle);
    return true;
  }();
  (void)registered;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_spacing(3);
  const RichDocument doc = RichContent::parse(content);
  for (const auto& block : doc.blocks) {
    if (block.kind == RichBlock::Kind::gap) {
      auto* gap = Gtk::make_managed<Gtk::Box>();
      gap->get_style_context()->add_class("rich-gap");
      column->pack_start(*gap, Gtk::PACK_SHRINK);
      continue;
    }
    // Not const: the bullet and feature cases put a prefix in front. The spans are already markup
    // by then, so a prefix has to be valid Pango markup itself.
    std::string markup = RichContent::markup(block.spans);
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->get_style_context()->add_class("rich-block");
    switch (block.kind) {
      case RichBlock::Kind::heading:
        label->get_style_context()->add_class("rich-heading");
        break;
      case RichBlock::Kind::bullet:
        // Two spaces for each level below the first: level 3 gives (3 - 1) * 2 = 4. The max keeps
        // level 0 from turning negative, which the cast to an unsigned size would make a huge
        // count.
        markup = std::string(static_cast<std::size_t>(std::max(0, block.level - 1)) * 2, ' ') + "• " + markup;
        break;
      case RichBlock::Kind::feature:
        markup = (block.supported ? "✓  " : "✕  ") + markup;
        label->get_style_context()->add_class(block.supported ? "rich-feature-on" : "rich-feature-off");
        break;
      default:
        break;
    }
    label->set_markup(markup);
    // Never the toolkit's own opener: links go through the URL opener or nowhere.
    label->signal_activate_link().connect([](const Glib::ustring&) { return true; }, false);
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    column->pack_start(*label, Gtk::PACK_SHRINK);
  }
  column->show_all();
  return *column;
}

}  // namespace client
