/*
 * Builds a page with one tappable row per entry of languageOptions() and ticks the row of the
 * current locale. A tap goes through choose() to run(), which awaits the switch and then asks the
 * page to close. The locale subscription refreshes the title and the ticks when the switch
 * happens. The table, `_marks` and the index held by each tap handler share one order, so the
 * table must not change while a page is open.
 */
#include "client/screens/settings/language_page.h"

#include <gtkmm/label.h>

#include "client/components/app_card.h"
#include "client/components/pressable.h"
#include "client/components/scaled_icon.h"
#include "client/controllers/settings/language_options.h"
#include "client/screens/settings/locale_flag.h"
#include "client/services/app_logger.h"
#include "platform/async/attempt.h"
#include "platform/async/failure.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/navigator.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// The `.current` rule names two classes and so outranks the plain `.language-name` rule, which
// lets its colour win.
std::string languageStyle(const ui::StyleContext& s) {
  std::string css;
  css += ".language-rows { padding: " + s.px(8) + " " + s.px(16) + "; }\n";
  css += ".language-row { margin-bottom: " + s.px(8) + "; }\n";
  css += ".language-name { font-size: " + s.px(16) + "; margin-left: " + s.px(12) + "; color: " +
         s.scheme.onSurface.css() + "; }\n";
  css += ".language-name.current { font-weight: 600; color: " + s.scheme.primary.css() + "; }\n";
  css += ".language-check { color: " + s.scheme.primary.css() + "; }\n";
  return css;
}

}  // namespace

LanguagePage::LanguagePage(Translate translate, prefs::Store& prefs)
    : ui::Page("language"),
      _translate(std::move(translate)),
      _prefs(prefs),
      _bar(_translate("settings.language"), [this] { closeIfTop(); }) {
  // A function-local static registers the style once per process, however many times the page is
  // opened.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("language-page", languageStyle);
    return true;
  }();
  (void)registered;
  _root.set_name("language-page");
  _root.get_style_context()->add_class("app-page");
  _rows.get_style_context()->add_class("language-rows");
  const auto& options = languageOptions();
  for (std::size_t i = 0; i < options.size(); ++i) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    auto* flag = Gtk::make_managed<LocaleFlag>(options[i].locale, 24);
    flag->set_valign(Gtk::ALIGN_CENTER);
    // Names come straight from the table and not through `_translate`, so a locale switch leaves
    // them as they are.
    auto* name = Gtk::make_managed<Gtk::Label>(options[i].name);
    name->set_name("language-name-" + options[i].locale.tag());
    name->get_style_context()->add_class("language-name");
    name->set_xalign(0);
    row->pack_start(*flag, Gtk::PACK_SHRINK);
    row->pack_start(*name, Gtk::PACK_EXPAND_WIDGET);
    auto* check = Gtk::make_managed<ScaledIcon>("object-select-symbolic", 20);
    check->get_style_context()->add_class("language-check");
    // Keeps a show_all() on the page or a parent from revealing the tick of each row;
    // markCurrent() alone decides which is visible.
    check->set_no_show_all(true);
    row->pack_end(*check, Gtk::PACK_SHRINK);
    _marks.push_back({name, check});
    auto* card = Gtk::make_managed<AppCard>(16);
    card->setChild(*row);
    auto* tap = Gtk::make_managed<Pressable>([this, i] { choose(i); });
    tap->set_name("language-row-" + options[i].locale.tag());
    tap->get_style_context()->add_class("language-row");
    tap->add(*card);
    _rows.pack_start(*tap, Gtk::PACK_SHRINK);
  }
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_rows, Gtk::PACK_SHRINK);
  _root.show_all();
  markCurrent();
  // The page is on screen while the switch it asked for redraws every screen.
  _localeChanged = l10n::onLocaleChanged([this] {
    _bar.setTitle(_translate("settings.language"));
    markCurrent();
  });
}

// Compares each table entry with the current locale: if entry 2 matches, row 2 gets the style and
// the tick, and the other rows lose theirs. A locale outside the table leaves no row ticked.
void LanguagePage::markCurrent() {
  const auto& options = languageOptions();
  for (std::size_t i = 0; i < _marks.size(); ++i) {
    const bool current = options[i].locale == l10n::currentLocale();
    auto style = _marks[i].name->get_style_context();
    if (current) style->add_class("current");
    else style->remove_class("current");
    // Only the current row's mark carries the name, for tests to find it.
    _marks[i].check->set_name(current ? "language-check" : "");
    _marks[i].check->set_visible(current);
  }
}

// A tap handler cannot await, so the work is spawned in the page's scope.
void LanguagePage::choose(std::size_t index) { scope().spawn(run(this, index), "language choice"); }

async::Task<void> LanguagePage::run(LanguagePage* self, std::size_t index) {
  // at() throws for an index outside the table, so nothing is switched or stored in that case.
  l10n::Locale locale = languageOptions().at(index).locale;
  // attempt() turns a failure into a value, so that the close below is still reached.
  auto chosen = co_await async::attempt(chooseLanguage(std::move(locale), self->_prefs));
  // The screens have switched even when the choice could not be stored; the page goes anyway.
  if (!chosen) appLogger.w("[Language] storing the language failed: " + chosen.describe());
  self->closeIfTop();
}

}  // namespace client
