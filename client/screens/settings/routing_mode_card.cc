/*
 * Puts a mode picker and a link to the advanced page into one card. A pick goes to _modes, and its
 * changes come back through render(), which also runs when the theme or the language changes.
 * Opening the advanced page hands it the current mode and a way to have the mode read again.
 */
#include "client/screens/settings/routing_mode_card.h"

#include "client/screens/settings/engine_settings_widgets.h"
#include "client/screens/settings/proxy_settings_page.h"
#include "platform/ui/theme.h"

namespace client {

RoutingModeCard::RoutingModeCard(Translate translate, Toasts toasts, std::function<void(std::unique_ptr<ui::Page>)> push,
                                 SettingsEngine& engine, prefs::Store& prefs)
    : AppCard(std::nullopt),
      _translate(std::move(translate)),
      _toasts(toasts),
      _push(std::move(push)),
      _engine(engine),
      _prefs(prefs),
      _modes(engine, prefs, toasts),
      _modeRow(themedIcon("route"), _translate("settings.routing_rules")),
      _advanced(themedIcon("tune"), _translate("settings.advanced"), [this] { openAdvanced(); }) {
  useEngineSettingsStyle();
  set_name("routing-mode-card");
  const ui::Theme& theme = ui::Theme::instance();
  // The picker gets its first state here, so the constructor needs no render() of its own. Later
  // updates go through set() on this same picker.
  _picker = buildModePicker(_modes.mode(), theme.dark(), _modes.pickerModes(), _modes.switchingMode(),
                            [this](const std::string& mode) { _modes.pick(mode); }, theme.scheme(), _translate);
  _picker->set_name("routing-mode-picker");
  _picker->set_valign(Gtk::ALIGN_CENTER);
  _modeRow.set_name("routing-mode-row");
  _modeRow.setEnd(*_picker);
  _advanced.set_name("routing-mode-advanced");
  _rows.pack_start(_modeRow, Gtk::PACK_SHRINK);
  _rows.pack_start(rowDivider(), Gtk::PACK_SHRINK);
  _rows.pack_start(_advanced, Gtk::PACK_SHRINK);
  setChild(_rows);
  show_all();
  _modes.setOnChanged([this] { render(); });
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] { render(); });
  _localeChanged = l10n::onLocaleChanged([this] {
    // The row titles were passed in as finished strings, so they must be translated again here;
    // render() updates only the picker.
    _modeRow.setTitle(_translate("settings.routing_rules"));
    _advanced.setTitle(_translate("settings.advanced"));
    render();
  });
}

// _modes is destroyed after the rows declared below it, so its callback is cut first to keep a
// late change from reaching them.
RoutingModeCard::~RoutingModeCard() { _modes.setOnChanged(nullptr); }

void RoutingModeCard::render() {
  const ui::Theme& theme = ui::Theme::instance();
  _picker->set(_modes.mode(), theme.dark(), _modes.pickerModes(), _modes.switchingMode(),
               [this](const std::string& mode) { _modes.pick(mode); }, theme.scheme());
}

void RoutingModeCard::openAdvanced() {
  if (!_push) return;
  // The reload lambda holds `this`, so the card has to outlive the page it opens.
  _push(std::make_unique<ProxySettingsPage>(_translate, _toasts, _modes.mode(), [this] { _modes.reload(); }, _engine,
                                            _prefs));
}

}  // namespace client
