#pragma once
#include <memory>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "client/components/page_title_bar.h"
#include "client/services/translate.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/page.h"

namespace client {

// The six languages the client ships, each in its own language with its flag; the current one
// is ticked. A tap switches (every open screen redraws) and closes the page.
class LanguagePage : public ui::Page {
 public:
  // The choice is stored in `prefs`.
  LanguagePage(Translate translate, prefs::Store& prefs);
  Gtk::Widget& widget() override { return _root; }

  void choose(std::size_t index);

 private:
  static async::Task<void> run(LanguagePage* self, std::size_t index);
  void markCurrent();

  struct Mark {
    Gtk::Label* name;
    Gtk::Widget* check;
  };

  Translate _translate;
  prefs::Store& _prefs;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  Gtk::Box _rows{Gtk::ORIENTATION_VERTICAL};
  std::vector<Mark> _marks;
  l10n::LocaleSubscription _localeChanged;
};

}  // namespace client
