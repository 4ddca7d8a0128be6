/*
 * Builds the body of a list page once, then changes it by showing and hiding its parts. The
 * constructor ties the texts to their keys and packs banner, empty state, card and note into one
 * scrolled column, which packInto hands to the page beside the spinner. Each render decides what
 * is visible, then either drops the rows for lazy rebuilding or refreshes the switches already
 * built. A row is made in a round trip: the lazy list asks addRow, that calls the page's makeRow,
 * and makeRow calls back into row(), which records the widgets showEnabled updates.
 */
#include "client/screens/settings/entry_list_body.h"

#include <gtkmm/button.h>

#include "client/components/key_control.h"
#include "client/components/pressable.h"
#include "client/components/scaled_icon.h"
#include "client/components/button_pair.h"
#include "client/components/text_wrap.h"

namespace client {

// The banner takes its callback from _actions because the parameter has already been moved from;
// this works only while _actions is declared before _banner. Its two texts start empty and are
// tied to their keys through _texts.
EntryListBody::EntryListBody(const std::string& name, const std::string& emptyIcon, Translate translate,
                             const Texts& keys, Actions actions)
    : _name(name),
      _actions(std::move(actions)),
      _banner(name, "", "", _actions.apply),
      _card(std::nullopt),
      _texts(std::move(translate)) {
  _texts.label(_banner.text(), keys.pending);
  _texts.add(keys.apply, [this](const std::string& label) { _banner.applyButton().setLabel(label); });
  _spinner.set_name(name + "-loading");
  _spinner.set_size_request(32, 32);
  _spinner.set_vexpand(true);
  // Keeps the page's show_all from revealing the spinner; its visibility is decided in render. The
  // parts below carry the flag for the same reason.
  _spinner.set_no_show_all(true);

  _empty.set_name(name + "-empty");
  _empty.get_style_context()->add_class("es-empty");
  auto* icon = Gtk::make_managed<ScaledIcon>(themedIcon(emptyIcon), 64);
  auto* title = &_texts.label(*Gtk::make_managed<Gtk::Label>(), keys.emptyTitle);
  title->get_style_context()->add_class("es-empty-title");
  auto* hint = &_texts.label(*Gtk::make_managed<Gtk::Label>(), keys.emptyHint);
  hint->get_style_context()->add_class("es-empty-hint");
  wrapText(*hint);
  hint->set_justify(Gtk::JUSTIFY_CENTER);
  auto* add = Gtk::make_managed<Gtk::Button>();
  _texts.add(keys.add, [add](const std::string& label) { add->set_label(label); });
  add->set_name(name + "-empty-add");
  add->set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  add->set_always_show_image(true);
  add->get_style_context()->add_class("es-filled");
  add->set_halign(Gtk::ALIGN_CENTER);
  add->signal_clicked().connect([this] {
    if (_actions.add) _actions.add();
  });
  _empty.pack_start(*icon, Gtk::PACK_SHRINK);
  _empty.pack_start(*title, Gtk::PACK_SHRINK);
  _empty.pack_start(*hint, Gtk::PACK_SHRINK);
  _empty.pack_start(*add, Gtk::PACK_SHRINK);
  // The children are shown before the flag is set: show_all does nothing on a widget that carries
  // no_show_all, so in the other order the empty state would later appear without its contents.
  _empty.show_all();
  _empty.set_no_show_all(true);

  _card.set_name(name + "-card");
  _card.setChild(_rows);
  _card.set_no_show_all(true);
  _texts.label(_note, keys.note);
  _note.get_style_context()->add_class("es-note");
  _note.set_xalign(0);
  wrapText(_note);
  _note.set_no_show_all(true);

  _column.get_style_context()->add_class("es-column");
  _column.pack_start(_banner, Gtk::PACK_SHRINK);
  _column.pack_start(_empty, Gtk::PACK_SHRINK);
  _column.pack_start(_card, Gtk::PACK_SHRINK);
  _column.pack_start(_note, Gtk::PACK_SHRINK);
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  _scroll.set_vexpand(true);
  _scroll.set_no_show_all(true);
  _scroll.set_name(name + "-list");
}

// Both widgets ask for the free space, but render shows one and hides the other, so each fills the
// page in its turn.
void EntryListBody::packInto(Gtk::Box& page) {
  page.pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  page.pack_start(_scroll, Gtk::PACK_EXPAND_WIDGET);
  // The page's show_all stops at the scrolling list (render shows it), so its inside is shown here.
  _column.show();
  _rows.show();
}

void EntryListBody::render(const State& state, std::function<Gtk::Widget&(int)> makeRow) {
  const bool loading = state.loading;
  _spinner.set_visible(loading);
  if (loading) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
  _scroll.set_visible(!loading);
  // A pending change stays hidden during loading, because the banner sits inside the scroller that
  // is hidden then too.
  _banner.set(!loading && state.pending, state.applying);
  const bool empty = state.enabled.empty();
  _empty.set_visible(!loading && empty);
  _card.set_visible(!loading && !empty);
  _note.set_visible(!loading && !empty);

  // Stored before the rows are looked at: rows built later, as the user scrolls, read the newest
  // flags and the newest makeRow from here.
  _enabled = state.enabled;
  _makeRow = std::move(makeRow);
  // Fewer entries than built rows forces a rebuild even under the same signature, since
  // showEnabled uses the row number as an index into _enabled. With 8 rows built and 5 entries
  // left, row 5 would read past the end.
  if (state.signature != _builtFor || _enabled.size() < _rowWidgets.size()) {
    _builtFor = state.signature;
    for (auto* child : _rows.get_children()) _rows.remove(*child);
    // These pointers lead into the rows just removed, so they have to go together with them.
    _rowWidgets.clear();
    _lazy.reset(_enabled.size(), true);
    return;
  }
  for (std::size_t i = 0; i < _rowWidgets.size(); ++i) showEnabled(i);
}

// Rows must arrive in order from 0, and makeRow must call row() exactly once: for index 3, three
// records exist already and row() appends the fourth, which showEnabled then finds at position 3.
void EntryListBody::addRow(std::size_t index) {
  if (index > 0) {
    Gtk::Widget& divider = rowDivider();
    _rows.pack_start(divider, Gtk::PACK_SHRINK);
    divider.show_all();
  }
  Gtk::Widget& row = _makeRow(static_cast<int>(index));
  _rows.pack_start(row, Gtk::PACK_SHRINK);
  row.show_all();
  showEnabled(index);
}

void EntryListBody::showEnabled(std::size_t index) {
  const bool enabled = _enabled[index];
  Row& row = _rowWidgets[index];
  // set_active announces the change at once, just as a user's flip does; the flag lets the handler
  // in row() tell them apart, so a refresh never calls the toggle action.
  _rendering = true;
  row.toggle->set_active(enabled);
  _rendering = false;
  auto style = row.texts->get_style_context();
  if (enabled) {
    style->remove_class("es-dim");
  } else {
    style->add_class("es-dim");
  }
}

Gtk::Widget& EntryListBody::row(int index, const std::string& icon, Gtk::Widget& firstLine, Gtk::Widget& secondLine,
                                bool enabled) {
  const std::string n = std::to_string(index);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->get_style_context()->add_class("es-row");
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* image = Gtk::make_managed<ScaledIcon>(themedIcon(icon), 20);
  image->get_style_context()->add_class("es-row-icon");
  image->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*image, Gtk::PACK_SHRINK);
  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  lines->set_valign(Gtk::ALIGN_CENTER);
  lines->pack_start(firstLine, Gtk::PACK_SHRINK);
  lines->pack_start(secondLine, Gtk::PACK_SHRINK);
  texts->pack_start(*lines, Gtk::PACK_EXPAND_WIDGET);
  // The index is fixed when the row is built, so a new order of entries must come with a new
  // signature. The switch is packed outside the tap area, so flipping it does not open the entry.
  auto* tap = Gtk::make_managed<Pressable>([this, index] {
    if (_actions.open) _actions.open(index);
  });
  tap->set_name(_name + "-row-" + n);
  tap->add(*texts);
  row->pack_start(*tap, Gtk::PACK_EXPAND_WIDGET);
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  toggle->set_name(_name + "-row-switch-" + n);
  // The switch turns the entry its row shows on and off: a screen reader says the entry.
  nameInLanguage(*toggle, [texts] { return shownTexts(*texts); });
  toggle->set_valign(Gtk::ALIGN_CENTER);
  // Set before the handler is connected, so the starting value is not reported as a flip.
  toggle->set_active(enabled);
  toggle->property_active().signal_changed().connect([this, toggle, index] {
    if (!_rendering && _actions.toggle) _actions.toggle(index, toggle->get_active());
  });
  row->pack_end(*toggle, Gtk::PACK_SHRINK);
  _rowWidgets.push_back({texts, toggle});
  return *row;
}

// Delete calls `remove` first and then closes the sheet with true; Save only calls `save`, which
// leaves closing to that callback. The sheet is held by reference and must outlive the clicks.
// Callbacks are called unchecked, so `save` must not be empty, nor `remove` when delete is
// offered.
Gtk::Box& editorButtons(AppSheet<bool>& sheet, LocaleTexts& texts, const std::string& name, const std::string& deleteKey,
                        const std::string& saveKey, bool offerDelete, std::function<void()> remove,
                        std::function<void()> save) {
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->get_style_context()->add_class("es-sheet-buttons");
  Gtk::Button* removeButton = nullptr;
  if (offerDelete) {
    removeButton = Gtk::make_managed<Gtk::Button>();
    texts.add(deleteKey, [removeButton](const std::string& label) { removeButton->set_label(label); });
    removeButton->set_name(name + "-delete");
    removeButton->get_style_context()->add_class("es-outlined");
    removeButton->get_style_context()->add_class("es-danger");
    removeButton->signal_clicked().connect([&sheet, remove = std::move(remove)] {
      remove();
      sheet.close(true);
    });
  }
  auto* saveButton = Gtk::make_managed<Gtk::Button>();
  texts.add(saveKey, [saveButton](const std::string& label) { saveButton->set_label(label); });
  saveButton->set_name(name + "-save");
  saveButton->get_style_context()->add_class("es-filled");
  saveButton->signal_clicked().connect([save = std::move(save)] { save(); });
  // removeButton is still null here when no delete is offered, and the layout is given that null.
  layOutButtonPair(*buttons, removeButton, *saveButton);
  return *buttons;
}

}  // namespace client
