#pragma once
// What the routing-rule and chain-proxy pages show below their title bar: a spinner while the
// list loads, then the pending banner, the empty state with its add button, or the card of
// entries (each with its switch) and a note under it. The page draws each entry's texts.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/spinner.h>
#include <gtkmm/switch.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/app_card.h"
#include "client/components/lazy_rows.h"
#include "client/components/locale_texts.h"
#include "client/screens/settings/engine_settings_widgets.h"

namespace client {

class EntryListBody {
 public:
  // The translation keys of its texts.
  struct Texts {
    std::string pending, apply;                 // the banner
    std::string emptyTitle, emptyHint, add;     // the empty state and its button
    std::string note;                           // under the card
  };
  struct Actions {
    std::function<void()> apply, add;
    std::function<void(int)> open;              // a tap on an entry
    std::function<void(int, bool)> toggle;      // its switch, flipped by the user
  };
  // `name` prefixes the widget names ("routing" gives routing-loading, routing-card,
  // routing-row-2, routing-row-switch-2, ...); `emptyIcon` is the empty state's icon.
  EntryListBody(const std::string& name, const std::string& emptyIcon, Translate translate, const Texts& keys,
                Actions actions);

  // Puts the spinner and the scrolling list into the page's column, below its title bar.
  void packInto(Gtk::Box& page);

  struct State {
    bool loading = false, pending = false, applying = false;
    std::vector<bool> enabled;  // one an entry
    // What the rows show: they are built again only when it changes.
    std::string signature;
  };
  // `makeRow` builds entry i's row through row(), when the list comes near it; it may be asked
  // after this call, so it reads what it shows from its owner when it runs.
  void render(const State& state, std::function<Gtk::Widget&(int)> makeRow);

  // Entry `index`'s row: its icon, the page's two lines of text, the tap that opens it and its
  // switch.
  Gtk::Widget& row(int index, const std::string& icon, Gtk::Widget& firstLine, Gtk::Widget& secondLine, bool enabled);

 private:
  void addRow(std::size_t index);
  void showEnabled(std::size_t index);

  struct Row {
    Gtk::Box* texts;
    Gtk::Switch* toggle;
  };
  std::string _name;
  Actions _actions;
  Gtk::Spinner _spinner;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  PendingBanner _banner;
  Gtk::Box _empty{Gtk::ORIENTATION_VERTICAL};
  AppCard _card;
  Gtk::Box _rows{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _note;
  std::vector<Row> _rowWidgets;  // the rows built so far
  std::vector<bool> _enabled;
  std::function<Gtk::Widget&(int)> _makeRow;
  LazyRows _lazy{_scroll, [this](std::size_t index) { addRow(index); }};
  std::string _builtFor;
  bool _rendering = false;
  LocaleTexts _texts;
};

// The editor sheet's last row: Delete (`remove`, then the sheet closes) for an entry that exists,
// and Save; named `name`-delete and `name`-save, labelled with the texts of the two keys.
Gtk::Box& editorButtons(AppSheet<bool>& sheet, LocaleTexts& texts, const std::string& name, const std::string& deleteKey,
                        const std::string& saveKey, bool offerDelete, std::function<void()> remove,
                        std::function<void()> save);

}  // namespace client
