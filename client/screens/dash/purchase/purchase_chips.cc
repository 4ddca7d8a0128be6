/*
 * Builds rows of tappable chips for choosing a preset. makeChipRow() makes the grid, addChip()
 * fills it, and the caller keeps each returned face and passes it to setChipSelected() to mark the
 * choice. No selection state is kept here beyond the CSS class on the face.
 */
#include "client/screens/dash/purchase/purchase_chips.h"

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "client/components/pressable.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string purchaseChipStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".purchase-chip { border-radius: " + s.px(10) + "; padding: " + s.px(8) + " " + s.px(14) + "; border: " +
         s.px(1) + " solid " + c.outlineVariant.css() + "; background-color: " + c.onSurface.withAlpha(0.03).css() +
         "; }\n";
  css += ".purchase-chip.selected { background-color: " + c.primary.css() + "; border-color: " + c.primary.css() + "; }\n";
  css += ".purchase-chip-text { font-size: " + s.px(13) + "; font-weight: 600; color: " + c.onSurface.css() + "; }\n";
  css += ".purchase-chip-sub { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " +
         s.px(2) + "; }\n";
  css += ".purchase-chip.selected .purchase-chip-text, .purchase-chip.selected .purchase-chip-sub { color: white; }\n";
  css += "flowboxchild.purchase-chip-slot { padding: 0; }\n";
  return css;
}

}  // namespace

Gtk::FlowBox& makeChipRow() {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("purchase-chips", purchaseChipStyle);
    return true;
  }();
  (void)registered;
  auto* row = Gtk::make_managed<Gtk::FlowBox>();
  // GTK's own selection is off, since the highlight is the `selected` class on the face.
  row->set_selection_mode(Gtk::SELECTION_NONE);
  // Between 3 and 4 chips share a line, by the width available: five chips wrap as 4 and 1, or as
  // 3 and 2.
  row->set_max_children_per_line(4);
  row->set_min_children_per_line(3);
  row->set_column_spacing(8);
  row->set_row_spacing(8);
  row->set_homogeneous(true);
  return *row;
}

void setChipSelected(Gtk::Widget& face, bool selected) {
  if (selected) {
    face.get_style_context()->add_class("selected");
  } else {
    face.get_style_context()->remove_class("selected");
  }
}

Gtk::Widget& addChip(Gtk::FlowBox& row, const std::string& name, TextSource text, const std::string& sub,
                     std::function<void()> onTap) {
  auto* tap = Gtk::make_managed<Pressable>(std::move(onTap));
  tap->set_name(name);
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  face->get_style_context()->add_class("purchase-chip");
  auto* main = Gtk::make_managed<Gtk::Label>();
  followLocale(*main, std::move(text));
  main->get_style_context()->add_class("purchase-chip-text");
  face->pack_start(*main, Gtk::PACK_SHRINK);
  // The second line is plain text: unlike the main label it does not follow a change of language.
  if (!sub.empty()) {
    auto* second = Gtk::make_managed<Gtk::Label>(sub);
    second->get_style_context()->add_class("purchase-chip-sub");
    face->pack_start(*second, Gtk::PACK_SHRINK);
  }
  tap->add(*face);
  row.add(*tap);
  // FlowBox wraps an added widget in a FlowBoxChild, so the parent found here is that slot, not
  // `row`.
  if (auto* slot = tap->get_parent()) {
    slot->get_style_context()->add_class("purchase-chip-slot");
    // The chip is the stop, not the box's slot round it.
    slot->set_can_focus(false);
  }
  tap->show_all();
  // The face is returned, not the tap target, because the stylesheet looks for `selected` beside
  // `purchase-chip`.
  return *face;
}

}  // namespace client
