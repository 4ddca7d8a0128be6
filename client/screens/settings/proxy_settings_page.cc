/*
 * Lays out the advanced proxy settings as one column of cards and keeps them in step with a model.
 * The constructor builds the widgets once, connects render() to changes of the model and the
 * language, and starts the model last. Taps go to the model or push an editor page, and the
 * outcome comes back through render(), which copies the model's state into the existing widgets.
 * Coming back from an editor reloads just the count that editor may have changed. The port is
 * edited in a bottom sheet whose state lives apart from the page.
 */
#include "client/screens/settings/proxy_settings_page.h"

#include <gtkmm/clipboard.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/components/key_control.h"
#include "client/components/locale_texts.h"
#include "client/components/text_wrap.h"
#include "client/screens/settings/chain_proxy_page.h"
#include "client/screens/settings/engine_settings_widgets.h"
#include "client/screens/settings/routing_rules_page.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/navigator.h"

namespace client {
namespace {

using PortSheet = AppSheet<bool>;

Gtk::Label& sectionLabel(const std::string& text) { return fieldLabel(text, "es-section-label"); }

Gtk::Widget& chevron() {
  auto* icon = Gtk::make_managed<ScaledIcon>("go-next-symbolic", 18);
  icon->get_style_context()->add_class("es-row-icon");
  icon->set_margin_end(0);
  return *icon;
}

}  // namespace

// The `translate` parameter is moved into _translate first, so _list must be given the member and
// not the parameter. The lambdas capture `this` and use members that may not be built yet, which
// holds as long as none of them is called during construction.
ProxySettingsPage::ProxySettingsPage(Translate translate, Toasts toasts, std::optional<std::string> clashMode,
                                     std::function<void()> onRefresh, SettingsEngine& engine, prefs::Store& prefs)
    : ui::Page("proxy-settings"),
      _translate(std::move(translate)),
      _toasts(toasts),
      _engine(engine),
      _prefs(prefs),
      _model(engine, prefs, std::move(clashMode), std::move(onRefresh), toasts),
      _bar("", [this] { close(); }),
      _list(_translate, [this] { return _model._refresh(); }),
      _portCard(std::nullopt),
      _chainCard(std::nullopt),
      _rulesCard(std::nullopt),
      _ruleSetCard(std::nullopt),
      _addressTap([this] {
        // The model receives the clipboard write as a callback, so the choice of text stays with
        // the model and the GTK call stays with the page.
        _model.copyAddress([](const std::string& text) { Gtk::Clipboard::get()->set_text(text); });
      }),
      _chainTap([this] { openChainProxy(); }),
      _rulesTap([this] { openRoutingRules(); }),
      _ruleSetTap([this] { _model.updateRuleSets(); }) {
  // Both scopes are tied to the page before any work is started in them, the page's own model and
  // the pull-to-refresh model alike.
  own(_model.scope());
  own(_list.model().scope());
  useEngineSettingsStyle();
  _texts.add("settings.advanced", [this](const std::string& title) { _bar.setTitle(title); });
  _root.set_name("proxy-settings-page");
  _root.get_style_context()->add_class("app-page");
  _column.get_style_context()->add_class("es-column");

  // The proxy port: the mixed port with its address and edit button, then LAN access.
  _column.pack_start(_texts.label(sectionLabel(""), "settings.proxy_port"), Gtk::PACK_SHRINK);
  auto* portRows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto& portRow = row("network-transmit-receive-symbolic", "settings.mixed_port", "settings.mixed_port_desc");
  auto* addressBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  _address.set_name("proxy-address");
  _address.get_style_context()->add_class("es-row-value");
  _address.get_style_context()->add_class("es-mono");
  // The show_all() at the end of the constructor would reveal every child at once. Widgets marked
  // this way are skipped by it, so render() alone decides whether the address with its icon or the
  // "not running" text is seen.
  _address.set_no_show_all(true);
  _copyIcon.get_style_context()->add_class("es-row-icon");
  _copyIcon.set_no_show_all(true);
  _notRunning.set_name("proxy-not-running");
  _texts.label(_notRunning, "settings.not_running");
  _notRunning.get_style_context()->add_class("es-row-value");
  _notRunning.set_no_show_all(true);
  addressBox->pack_start(_address, Gtk::PACK_SHRINK);
  addressBox->pack_start(_copyIcon, Gtk::PACK_SHRINK);
  addressBox->pack_start(_notRunning, Gtk::PACK_SHRINK);
  addressBox->set_valign(Gtk::ALIGN_CENTER);
  portRow.pack_start(*addressBox, Gtk::PACK_SHRINK);
  _addressTap.set_name("proxy-address-tap");
  _addressTap.add(portRow);
  // The edit button sits beside the pressable row and not inside it, so a click on the button does
  // not copy the address as well.
  auto* portLine = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  portLine->pack_start(_addressTap, Gtk::PACK_EXPAND_WIDGET);
  _editPort.set_name("proxy-edit-port");
  nameInLanguage(_editPort, [] { return l10n::tr("settings.mixed_port"); });
  _editPort.set_relief(Gtk::RELIEF_NONE);
  _editPort.set_image_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
  _editPort.set_valign(Gtk::ALIGN_CENTER);
  _editPort.set_margin_end(8);
  _editPort.signal_clicked().connect([this] { editMixedPort(); });
  portLine->pack_end(_editPort, Gtk::PACK_SHRINK);
  portRows->pack_start(*portLine, Gtk::PACK_SHRINK);
  portRows->pack_start(rowDivider(), Gtk::PACK_SHRINK);
  auto& lanRow = row("network-workgroup-symbolic", "settings.allow_lan_connection", "settings.allow_lan_desc");
  _lan.set_name("proxy-allow-lan");
  nameInLanguage(_lan, [] { return l10n::tr("settings.allow_lan_connection"); });
  _lan.set_valign(Gtk::ALIGN_CENTER);
  // GTK signals this property for a user's flip and for set_active() in code alike. The _rendering
  // flag tells them apart, so that showing the model's value is not sent back to the model as a
  // new choice.
  _lan.property_active().signal_changed().connect([this] {
    if (!_rendering) _model.setAllowLan(_lan.get_active());
  });
  lanRow.pack_end(_lan, Gtk::PACK_SHRINK);
  portRows->pack_start(lanRow, Gtk::PACK_SHRINK);
  _portCard.setChild(*portRows);
  _column.pack_start(_portCard, Gtk::PACK_SHRINK);

  // The two editors, each with the number of its enabled entries.
  const std::pair<Pressable*, AppCard*> entries[] = {{&_chainTap, &_chainCard}, {&_rulesTap, &_rulesCard}};
  // Both cards have the same shape, so the address of the tap target picks the texts, icon and
  // count label. The first pass has tap == &_chainTap and takes "chain.title" with _chainCount;
  // the second takes "routing.title" with _ruleCount.
  for (const auto& [tap, card] : entries) {
    const bool chains = tap == &_chainTap;
    _column.pack_start(_texts.label(sectionLabel(""), chains ? "chain.title" : "routing.title"), Gtk::PACK_SHRINK);
    auto& entry = row(chains ? "network-vpn-symbolic" : "mail-forward-symbolic", chains ? "chain.title" : "routing.title",
                      chains ? "chain.entry_desc" : "routing.entry_desc");
    Gtk::Label& count = chains ? _chainCount : _ruleCount;
    count.set_name(chains ? "proxy-chain-count" : "proxy-rule-count");
    count.get_style_context()->add_class("es-row-value");
    count.set_no_show_all(true);
    entry.pack_start(count, Gtk::PACK_SHRINK);
    entry.pack_start(chevron(), Gtk::PACK_SHRINK);
    tap->set_name(chains ? "proxy-open-chains" : "proxy-open-rules");
    tap->add(entry);
    card->setChild(*tap);
    _column.pack_start(*card, Gtk::PACK_SHRINK);
  }

  // The rule sets.
  _column.pack_start(_texts.label(sectionLabel(""), "ruleset.title"), Gtk::PACK_SHRINK);
  auto& ruleSetRow = row("emblem-documents-symbolic", "ruleset.update", "ruleset.desc");
  // Three widgets share the end of this row. render() shows either the spinner, or the refresh
  // icon with the date beside it once there is one.
  _ruleSetSpinner.set_name("proxy-ruleset-busy");
  _ruleSetSpinner.set_no_show_all(true);
  _ruleSetDate.set_name("proxy-ruleset-date");
  _ruleSetDate.get_style_context()->add_class("es-row-value");
  _ruleSetDate.set_no_show_all(true);
  _refreshIcon.get_style_context()->add_class("es-row-icon");
  _refreshIcon.set_no_show_all(true);
  ruleSetRow.pack_start(_ruleSetSpinner, Gtk::PACK_SHRINK);
  ruleSetRow.pack_start(_ruleSetDate, Gtk::PACK_SHRINK);
  ruleSetRow.pack_start(_refreshIcon, Gtk::PACK_SHRINK);
  _ruleSetTap.set_name("proxy-ruleset");
  _ruleSetTap.add(ruleSetRow);
  _ruleSetCard.setChild(_ruleSetTap);
  _column.pack_start(_ruleSetCard, Gtk::PACK_SHRINK);

  _list.set_name("proxy-settings-list");
  _list.content().pack_start(_column, Gtk::PACK_SHRINK);
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_list, Gtk::PACK_EXPAND_WIDGET);
  // This comes before the callbacks below are connected, so the visibility that render() sets has
  // the last word.
  _root.show_all();

  _model.setOnChanged([this] { render(); });
  // The counts and the date carry their numbers into the new language too.
  _texts.add([this] { render(); });
  // Started last, so that a change reported from here on finds the callback connected and the
  // widgets in place.
  _model.start();
}

// _model is declared before the widgets and is therefore destroyed after them. Dropping the
// callback first keeps a late change from drawing into labels that are already gone.
ProxySettingsPage::~ProxySettingsPage() { _model.setOnChanged(nullptr); }

// The labels are created empty and get their words through _texts, which also rewrites them when
// the language changes. The box is managed by GTK, so the container it is packed into takes it
// over.
Gtk::Box& ProxySettingsPage::textColumn(const std::string& titleKey, const std::string& descKey) {
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  texts->set_valign(Gtk::ALIGN_CENTER);
  auto& t = _texts.label(fieldLabel("", "es-row-title"), titleKey);
  wrapText(t);
  auto& d = _texts.label(fieldLabel("", "es-row-desc"), descKey);
  wrapText(d);
  texts->pack_start(t, Gtk::PACK_SHRINK);
  texts->pack_start(d, Gtk::PACK_SHRINK);
  return *texts;
}

// Builds the icon and text part that the rows share. The text column expands, so whatever a caller
// packs after it lands at the right end. The caller must put the returned box into a container,
// which then owns it.
Gtk::Box& ProxySettingsPage::row(const std::string& icon, const std::string& titleKey, const std::string& descKey) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  box->get_style_context()->add_class("es-row");
  auto* image = Gtk::make_managed<ScaledIcon>(icon, 20);
  image->get_style_context()->add_class("es-row-icon");
  image->set_valign(Gtk::ALIGN_CENTER);
  box->pack_start(*image, Gtk::PACK_SHRINK);
  box->pack_start(textColumn(titleKey, descKey), Gtk::PACK_EXPAND_WIDGET);
  return *box;
}

void ProxySettingsPage::close() {
  // The top() test matters when another page lies over this one: pop() would then remove that page
  // instead. A page without a navigator has nothing to leave.
  if (navigator() && navigator()->top() == this) navigator()->pop();
}

void ProxySettingsPage::render() {
  // A mode that is absent is shown as a core that is not running. The address and its copy icon
  // then give way to the "not running" text, so the two sides are never visible together.
  const bool known = _model.clashMode().has_value();
  _address.set_text(_model.listeningAddress());
  _address.set_visible(known);
  _copyIcon.set_visible(known);
  _notRunning.set_visible(!known);
  // set_active() emits its change signal before it returns, so the flag has to be raised around
  // exactly this call. If the model turns from false to true, the switch moves but setAllowLan()
  // is not called.
  _rendering = true;
  _lan.set_active(_model.allowLan());
  _rendering = false;
  _chainCount.set_text(l10n::tr("chain.count", {std::to_string(_model.chainCount())}));
  // A count of zero is hidden, not shown as a number: 3 enabled entries give a label, 0 leave just
  // the chevron.
  _chainCount.set_visible(_model.chainCount() > 0);
  _ruleCount.set_text(l10n::tr("routing.rule_count", {std::to_string(_model.ruleCount())}));
  _ruleCount.set_visible(_model.ruleCount() > 0);
  const bool updating = _model.updatingRuleSets();
  _ruleSetSpinner.set_visible(updating);
  if (updating) {
    _ruleSetSpinner.start();
  } else {
    _ruleSetSpinner.stop();
  }
  const auto& updatedAt = _model.ruleSetUpdatedAt();
  // The date needs a known time and no update under way. During an update the old date is hidden,
  // and before a first update there is none, so the text is set only when a value exists.
  _ruleSetDate.set_visible(!updating && updatedAt.has_value());
  if (updatedAt) _ruleSetDate.set_text(l10n::tr("ruleset.date", {ProxySettingsModel::_fmtDate(*updatedAt)}));
  _refreshIcon.set_visible(!updating);
  // Taps are blocked until the running update ends, so the row cannot start a second one.
  _ruleSetTap.setEnabled(!updating);
}

// Both flags begin as false, so the first showing asks for no reload. After a visit to one editor
// only its own count is read again, and clearing the flags keeps later showings from repeating
// that.
void ProxySettingsPage::onShown() {
  if (_reloadRules) _model.reloadRuleCount();
  if (_reloadChains) _model.reloadChainCount();
  _reloadRules = _reloadChains = false;
}

void ProxySettingsPage::openRoutingRules() {
  // The check comes before the flag is set: without a navigator no editor opens, so no reload must
  // be left waiting for the next showing.
  if (!navigator()) return;
  _reloadRules = true;
  // The pushed page borrows the engine and the preferences by reference, so both must outlive
  // every page opened from here.
  navigator()->push(std::make_unique<RoutingRulesPage>(_translate, _toasts, _engine, _prefs));
}

void ProxySettingsPage::openChainProxy() {
  if (!navigator()) return;
  _reloadChains = true;
  navigator()->push(std::make_unique<ChainProxyPage>(_translate, _toasts, _engine, _prefs));
}

// Opens the port sheet without waiting for it. The state is shared by the callbacks of the sheet,
// so it stays alive after this method has returned. The starting text is read once here, and later
// changes of the model do not overwrite what the user types.
void ProxySettingsPage::editMixedPort() {
  auto state = std::make_shared<MixedPortSheet>();
  const std::string initial = _model.initialPortText();
  Translate translate = _translate;
  Toasts toasts = _toasts;
  // The build function captures this pointer and copies of the services, not the page itself. The
  // pointer keeps nothing alive, so the model has to outlive the callbacks that use it.
  ProxySettingsModel* model = &_model;
  std::function<void(PortSheet&)> build = [state, initial, translate, toasts, model](PortSheet& sheet) {
    // These texts are held by the sheet's wrapper and not by the page's _texts, because their
    // callbacks point at widgets that vanish with the sheet.
    LocaleTexts& texts = LocaleTexts::heldBy(sheet.wrapper(), translate);
    auto& column = sheet.wrapper().column();
    column.set_name("mixed-port-sheet");
    auto& heading = texts.label(fieldLabel("", "es-sheet-title"), "settings.mixed_port");
    column.pack_start(heading, Gtk::PACK_SHRINK);
    auto& desc = texts.label(fieldLabel("", "es-sheet-desc"), "settings.mixed_port_edit_desc");
    wrapText(desc);
    column.pack_start(desc, Gtk::PACK_SHRINK);
    IosStyleInput::Options options;
    options.keyboard = IosStyleInput::Keyboard::number;
    options.action = IosStyleInput::Action::done;
    // Submit is the sheet's work: it ends when the sheet goes, while a port change it began runs
    // on in the page's scope.
    auto submit = [state, model, &sheet](const std::string& text) {
      sheet.scope().spawn(model->submitMixedPort(text, state.get()), "mixed port");
    };
    // While a save runs, the busy mark is put on the button alone and the field still accepts
    // Enter. The test here drops such a second submit.
    options.onSubmitted = [state, submit](const std::string& text) {
      if (!state->saving) submit(text);
    };
    auto* input = Gtk::make_managed<IosStyleInput>("mixed-port-input", "", toasts, options);
    // The number is filled into the translated hint each time the language changes, so every
    // translation can place it where its own sentence needs it.
    texts.add("settings.mixed_port_hint", [input](const std::string& hint) {
      input->entry().set_placeholder_text(l10n::fill(hint, {"12450"}));
    });
    input->setText(initial);
    column.pack_start(*input, Gtk::PACK_SHRINK);
    auto* save = Gtk::make_managed<BusyButton>("mixed-port-save", "", "es-filled");
    texts.add("common.save", [save](const std::string& label) { save->setLabel(label); });
    save->set_margin_top(20);
    save->signal_clicked().connect([submit, input] { submit(input->text()); });
    column.pack_start(*save, Gtk::PACK_SHRINK);
    column.show_all();
    // The state reaches the sheet only through these two callbacks, so the model can close it or
    // report progress without knowing any widget.
    state->close = [&sheet] { sheet.close(true); };
    // A plain pointer is captured on purpose: the callback is stored inside the state, and a
    // shared_ptr to that same state would form a cycle that is never freed.
    state->onChanged = [state = state.get(), save] { save->setBusy(state->saving); };
  };
  scope().spawn(awaitSheet(showAppBottomSheet<bool>(_root, build, true, "mixed-port")), "mixed port sheet");
}

}  // namespace client
