/*
 * Lists the routing rules and edits one at a time in a bottom sheet. render() turns the model's
 * rules into a state with a signature for the list body, which asks makeRow() for the rows. The
 * editor sheet keeps its editor and widget pointers in one shared view, through which the click
 * handlers work together. Saving goes through that editor, and the sheet closes only if it
 * succeeds. Leaving the page is put to the model first, which calls back when the page may close.
 */
#include "client/screens/settings/routing_rules_page.h"

#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/components/key_control.h"
#include "client/components/locale_texts.h"
#include "client/components/text_wrap.h"
#include "client/screens/settings/app_picker_sheet.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/navigator.h"

namespace client {
namespace {

using EditorSheet = AppSheet<bool>;

// The editor sheet's state and the widgets it changes; owned by the sheet's widgets.
struct RuleEditorView {
  // The view owns the editor. The pointers below belong to the sheet's widgets and stay null until
  // the build function fills them, so the helpers taking a view may run only after that.
  std::unique_ptr<RoutingRuleEditor> editor;
  Translate translate;
  EditorSheet* sheet = nullptr;
  IosStyleInput* value = nullptr;
  IosStyleInput* comment = nullptr;
  Gtk::Button* pick = nullptr;
  // Each button is kept with the key it stands for, so the chosen one can be marked by comparing
  // keys and not label texts, which change with the language.
  std::vector<std::pair<std::string, Gtk::Button*>> typeChips, actionParts;
};

// Brings everything that depends on the match type up to date: the marked chip, the placeholder
// and the pick button. It runs after a click on a chip and again for the language, and it leaves
// the typed value alone.
void showType(RuleEditorView& v) {
  markChosen(v.typeChips, v.editor->type());
  v.value->entry().set_placeholder_text(RoutingRulesModel::_typeHint(v.editor->type()));
  v.pick->set_visible(v.editor->canPick());
  v.pick->set_label(v.translate(v.editor->picksInstalledApps() ? "routing.pick_app" : "routing.pick_process"));
  v.pick->set_image_from_icon_name(themedIcon(v.editor->picksInstalledApps() ? "apps" : "terminal"),
                                   Gtk::ICON_SIZE_BUTTON);
}

Gtk::Button& iconButton(const std::string& name, const std::string& icon, const std::string& label,
                        const std::string& styleClass) {
  auto* button = Gtk::make_managed<Gtk::Button>(label);
  button->set_name(name);
  button->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  // GTK may hide a button's image when it also has a label, depending on the user's settings. This
  // keeps the icon visible either way.
  button->set_always_show_image(true);
  button->get_style_context()->add_class(styleClass);
  return *button;
}

void saveRule(RuleEditorView& v) {
  // A refused save leaves the sheet open with both fields as typed, so the user can correct the
  // entry.
  if (v.editor->save(v.value->text(), v.comment->text())) v.sheet->close(true);
}

// Fills the value field with what the picker answers. It runs in the editor's scope: an editor
// that closed meanwhile hears nothing.
async::Task<void> pickInto(RuleEditorView* view, Gtk::Widget* context, Translate translate, Toasts toasts,
                           std::vector<std::string> preselected, bool installedApps, AppPickerModel::Fetch fetch) {
  auto picking =
      showAppPickerSheet(*context, translate, toasts, std::move(preselected), installedApps, std::move(fetch));
  std::optional<std::vector<std::string>> picked = co_await std::move(picking);
  // No answer leaves the field untouched. An empty list is an answer, so it does replace the text.
  if (!picked) co_return;
  view->value->setText(RoutingRuleEditor::joinPicked(*picked));
}

}  // namespace

// The body is given _translate because the parameter has been moved from by then. openEditor()
// without an index starts a new rule, while the row callback passes the index of an existing one.
RoutingRulesPage::RoutingRulesPage(Translate translate, Toasts toasts, SettingsEngine& engine, prefs::Store& prefs)
    : ui::Page("routing-rules"),
      _translate(std::move(translate)),
      _toasts(toasts),
      _engine(engine),
      _model(engine, prefs, toasts),
      _bar("", [this] { back(); }),
      _body("routing", "route", _translate,
            {"routing.changed_pending", "routing.apply", "routing.empty", "routing.empty_hint", "routing.add_title",
             "routing.priority_hint"},
            {[this] { _model.tapApply(); }, [this] { openEditor(); }, [this](int index) { openEditor(index); },
             [this](int index, bool on) { _model._toggle(index, on); }}) {
  own(_model.scope());
  useEngineSettingsStyle();
  _root.set_name("routing-rules-page");
  _root.get_style_context()->add_class("app-page");
  _texts.add("routing.title", [this](const std::string& title) { _bar.setTitle(title); });
  // The action shows just an icon and is given an empty label, so its accessible name and its
  // tooltip both have to be supplied, and both follow the language.
  Gtk::Button& add = _bar.addAction("routing-add", "list-add-symbolic", "", [this] { openEditor(); });
  nameInLanguage(add, [] { return l10n::tr("routing.add_title"); });
  _texts.add("routing.add_title", [&add](const std::string& tip) { add.set_tooltip_text(tip); });
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _body.packInto(_root);
  _root.show_all();

  _model.setOnChanged([this] { render(); });
  // The rows' texts too: the locale is part of what they were built for.
  _texts.add([this] { render(); });
  _model.start();
}

// The page's members are still intact here. Cutting the callback now means a change reported
// during their destruction no longer calls render().
RoutingRulesPage::~RoutingRulesPage() { _model.setOnChanged(nullptr); }

void RoutingRulesPage::close() {
  // Only the top page may pop, or a late call would close whatever lies above this one.
  if (navigator() && navigator()->top() == this) navigator()->pop();
}

// close() is handed over as a callback, so the model decides when the page goes. Popping directly
// here would skip that decision.
void RoutingRulesPage::back() { _model.requestLeave([this] { close(); }); }

void RoutingRulesPage::render() {
  EntryListBody::State state{_model.loading(), _model.pending(), _model.applying()};
  // The signature sums up what the row texts are built from. With locale "en" and a rule of type
  // t, value a.com, no comment and outbound o, it reads en, t, a.com, an empty part and o, each
  // set off by a control character. The separators keep "ab" + "c" distinct from "a" + "bc". The
  // enabled flags travel separately, so a toggle leaves the signature as it was.
  state.signature = l10n::currentLocale().tag() + '\x1d';
  for (const auto& rule : _model.rules()) {
    state.enabled.push_back(rule.enabled);
    state.signature += rule.type + '\x1f' + rule.value + '\x1f' + rule.comment + '\x1f' + rule.outbound + '\x1e';
  }
  // The rule is looked up by index when a row is built, so no reference into the list is kept
  // between draws.
  _body.render(state, [this](int index) -> Gtk::Widget& { return makeRow(index, _model.rules()[index]); });
}

// The comment serves as the title when there is one: a rule for a.com with the comment "Work"
// shows "Work". Without a comment the value itself is shown, in the monospace style.
Gtk::Widget& RoutingRulesPage::makeRow(int index, const RoutingRule& rule) {
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* title = Gtk::make_managed<Gtk::Label>(rule.comment.empty() ? rule.value : rule.comment);
  title->set_name("routing-row-title-" + std::to_string(index));
  title->get_style_context()->add_class("es-row-title");
  if (rule.comment.empty()) title->get_style_context()->add_class("es-mono");
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  auto* chip = Gtk::make_managed<Gtk::Label>(_translate(RoutingRulesModel::_actionLabel(rule.outbound)));
  chip->set_name("routing-row-action-" + std::to_string(index));
  chip->get_style_context()->add_class("es-chip");
  // The outbound's raw name becomes part of the style class, so the style sheet needs a class of
  // the same name to colour the chip.
  chip->get_style_context()->add_class("es-chip-" + rule.outbound);
  first->pack_start(*title, Gtk::PACK_SHRINK);
  first->pack_start(*chip, Gtk::PACK_SHRINK);
  title->set_hexpand(false);
  auto* type = Gtk::make_managed<Gtk::Label>(_translate(RoutingRulesModel::_typeLabel(rule.type)));
  type->get_style_context()->add_class("es-row-desc");
  type->set_xalign(0);
  type->set_ellipsize(Pango::ELLIPSIZE_END);
  return _body.row(index, RoutingRulesModel::_typeIcon(rule.type), *first, *type, rule.enabled);
}

// Opens the sheet for the rule at `index`, or for a new rule when there is none. The editor is
// created before the sheet, so the build function can read its starting values at once.
void RoutingRulesPage::openEditor(std::optional<int> index) {
  auto view = std::make_shared<RuleEditorView>();
  view->editor = _model.openEditor(index);
  view->translate = _translate;
  Gtk::Widget* context = &_root;
  Translate translate = _translate;
  Toasts toasts = _toasts;
  AppPickerModel::Fetch fetch = _pickerFetch;
  SettingsEngine* engine = &_engine;
  std::function<void(EditorSheet&)> build = [view, translate, toasts, context, fetch, engine](EditorSheet& sheet) {
    // The handlers below keep this plain reference and not a share of the view. It stays valid
    // because the handler connected to the wrapper at the end holds the shared_ptr for as long as
    // the wrapper lives.
    RuleEditorView& v = *view;
    v.sheet = &sheet;
    LocaleTexts& texts = LocaleTexts::heldBy(sheet.wrapper(), translate);
    RoutingRuleEditor& editor = *v.editor;
    auto& column = sheet.wrapper().column();
    column.set_name("routing-editor");
    auto* heading = &texts.label(*Gtk::make_managed<Gtk::Label>(), editor.isNew() ? "routing.add_title" : "routing.edit_title");
    heading->get_style_context()->add_class("es-sheet-title");
    heading->set_xalign(0);
    column.pack_start(*heading, Gtk::PACK_SHRINK);

    column.pack_start(texts.label(fieldLabel(""), "routing.match_type"), Gtk::PACK_SHRINK);
    auto* chips = Gtk::make_managed<Gtk::FlowBox>();
    chips->set_selection_mode(Gtk::SELECTION_NONE);
    chips->set_max_children_per_line(3);
    chips->set_min_children_per_line(2);
    chips->set_column_spacing(6);
    chips->set_row_spacing(6);
    chips->set_homogeneous(false);
    for (const auto& type : editor.offeredTypes()) {
      auto& chip = iconButton("routing-type-" + type, themedIcon(RoutingRulesModel::_typeIcon(type)), "", "es-choice");
      texts.add(RoutingRulesModel::_typeLabel(type), [&chip](const std::string& label) { chip.set_label(label); });
      // The type is captured by value, since the loop's reference would be stale by the time of a
      // click. The editor is changed first because showType() reads the type back from it.
      chip.signal_clicked().connect([&v, type] {
        v.editor->chooseType(type);
        showType(v);
      });
      chips->add(chip);
      // The chip is the stop, not the box's slot round it.
      if (auto* slot = chip.get_parent()) slot->set_can_focus(false);
      v.typeChips.emplace_back(type, &chip);
    }
    column.pack_start(*chips, Gtk::PACK_SHRINK);

    column.pack_start(texts.label(fieldLabel(""), "routing.value"), Gtk::PACK_SHRINK);
    auto* valueRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    IosStyleInput::Options valueOptions;
    valueOptions.action = IosStyleInput::Action::done;
    // Enter in the value field takes the same path as the save button, including its refusal to
    // close on a failed save.
    valueOptions.onSubmitted = [&v](const std::string&) { saveRule(v); };
    v.value = Gtk::make_managed<IosStyleInput>("routing-value", "", toasts, valueOptions);
    v.value->setText(editor.initialValue());
    valueRow->pack_start(*v.value, Gtk::PACK_EXPAND_WIDGET);
    v.pick = &iconButton("routing-pick", themedIcon("terminal"), "", "es-outlined");
    v.pick->set_valign(Gtk::ALIGN_CENTER);
    // Keeps the later show_all() from revealing the button for a type that has no picker;
    // showType() sets its visibility.
    v.pick->set_no_show_all(true);
    v.pick->signal_clicked().connect([&v, context, translate, toasts, fetch, engine] {
      const bool installedApps = v.editor->picksInstalledApps();
      // A fetch function set on the page takes precedence. Otherwise installed apps are listed by
      // the engine, and for processes the function stays empty and is passed on like that.
      AppPickerModel::Fetch lists = fetch;
      if (!lists && installedApps) lists = [engine] { return engine->installedApps(); };
      // The preselection is read from the field at the moment of the click, so it includes edits
      // that are not saved yet.
      v.sheet->scope().spawn(pickInto(&v, context, translate, toasts,
                                      RoutingRuleEditor::pickPreselection(v.value->text()), installedApps,
                                      std::move(lists)),
                             "routing pick");
    });
    valueRow->pack_start(*v.pick, Gtk::PACK_SHRINK);
    column.pack_start(*valueRow, Gtk::PACK_SHRINK);
    auto& help = texts.label(fieldLabel("", "es-help"), "routing.value_hint");
    wrapText(help);
    column.pack_start(help, Gtk::PACK_SHRINK);

    column.pack_start(texts.label(fieldLabel(""), "routing.comment"), Gtk::PACK_SHRINK);
    IosStyleInput::Options commentOptions;
    commentOptions.action = IosStyleInput::Action::done;
    v.comment = Gtk::make_managed<IosStyleInput>("routing-comment", "", toasts, commentOptions);
    texts.hint(v.comment->entry(), "routing.comment_hint");
    v.comment->setText(editor.initialComment());
    column.pack_start(*v.comment, Gtk::PACK_SHRINK);

    column.pack_start(texts.label(fieldLabel(""), "routing.action"), Gtk::PACK_SHRINK);
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    actions->set_homogeneous(true);
    for (const auto& info : RoutingRulesModel::actions()) {
      auto& part = iconButton("routing-action-" + info.action, themedIcon(info.icon), "", "es-choice");
      texts.add(info.labelKey, [&part](const std::string& label) { part.set_label(label); });
      part.get_style_context()->add_class("es-action-" + info.action);
      // The action is copied into the handler because `info` refers to an element of the loop.
      // Nothing else in the sheet depends on the action, so marking the buttons again is enough.
      part.signal_clicked().connect([&v, action = info.action] {
        v.editor->chooseAction(action);
        markChosen(v.actionParts, action);
      });
      actions->pack_start(part, Gtk::PACK_EXPAND_WIDGET);
      v.actionParts.emplace_back(info.action, &part);
    }
    // The click handler marks a button only after a choice, so the starting action has to be
    // marked once by hand.
    markChosen(v.actionParts, editor.action());
    column.pack_start(*actions, Gtk::PACK_SHRINK);

    // The flag is false for a new rule, which has nothing to delete yet, and true for an existing
    // one.
    auto& buttons = editorButtons(sheet, texts, "routing", "routing.delete", "common.save",
                                  !editor.isNew(), [&v] { v.editor->remove(); }, [&v] { saveRule(v); });
    column.pack_start(buttons, Gtk::PACK_SHRINK);
    column.show_all();
    // The value's hint and the pick button follow the chosen type and the language.
    texts.add([&v] { showType(v); });
    // The sheet's widgets hold the state: it goes when they do.
    sheet.wrapper().signal_hide().connect([view] {});
  };
  // The wait for the sheet runs in the page's scope, so this method returns at once and the click
  // that led here is not held up.
  scope().spawn(awaitSheet(showAppBottomSheet<bool>(_root, build, true, "routing-editor")), "routing editor");
}

}  // namespace client
