#include "client/screens/settings/routing_rules_page.h"

#include <gtkmm/button.h>
#include <gtkmm/flowbox.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/components/pressable.h"
#include "client/components/scaled_icon.h"
#include "client/screens/settings/app_picker_sheet.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/navigator.h"

namespace client {
namespace {

using EditorSheet = AppSheet<bool>;

// The editor sheet's state and the widgets it changes; owned by the sheet's widgets.
struct RuleEditorView {
  std::unique_ptr<RoutingRuleEditor> editor;
  Translate translate;
  EditorSheet* sheet = nullptr;
  IosStyleInput* value = nullptr;
  IosStyleInput* comment = nullptr;
  Gtk::Button* pick = nullptr;
  std::vector<std::pair<std::string, Gtk::Button*>> typeChips, actionParts;
};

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
  button->set_always_show_image(true);
  button->get_style_context()->add_class(styleClass);
  return *button;
}

void saveRule(RuleEditorView& v) {
  if (v.editor->save(v.value->text(), v.comment->text())) v.sheet->close(true);
}

// Fills the value field with what the picker answers, if the editor is still open then.
async::Task<void> pickInto(std::weak_ptr<RuleEditorView> weak, Gtk::Widget* context, Translate translate,
                           std::vector<std::string> preselected, bool installedApps, AppPickerModel::Fetch fetch) {
  auto picking = showAppPickerSheet(*context, translate, std::move(preselected), installedApps, std::move(fetch));
  std::optional<std::vector<std::string>> picked = co_await std::move(picking);
  auto view = weak.lock();
  if (!view || !picked) co_return;
  view->value->setText(RoutingRuleEditor::joinPicked(*picked));
}

}  // namespace

RoutingRulesPage::RoutingRulesPage(Translate translate, SettingsEngine& engine)
    : ui::Page("routing-rules"),
      _translate(std::move(translate)),
      _model(engine),
      _bar(_translate("routing.title"), [this] { back(); }),
      _banner("routing", _translate("routing.changed_pending"), _translate("routing.apply"), [this] { _model.tapApply(); }),
      _card(std::nullopt) {
  useEngineSettingsStyle();
  _root.set_name("routing-rules-page");
  _root.get_style_context()->add_class("app-page");
  _bar.addAction("routing-add", "list-add-symbolic", _translate("routing.add_title"), [this] { openEditor(); });
  _spinner.set_name("routing-loading");
  _spinner.set_size_request(32, 32);
  _spinner.set_vexpand(true);
  _spinner.set_no_show_all(true);

  // The empty state.
  _empty.set_name("routing-empty");
  _empty.get_style_context()->add_class("es-empty");
  auto* emptyIcon = Gtk::make_managed<ScaledIcon>(themedIcon("route"), 64);
  auto* emptyTitle = Gtk::make_managed<Gtk::Label>(_translate("routing.empty"));
  emptyTitle->get_style_context()->add_class("es-empty-title");
  auto* emptyHint = Gtk::make_managed<Gtk::Label>(_translate("routing.empty_hint"));
  emptyHint->get_style_context()->add_class("es-empty-hint");
  emptyHint->set_line_wrap(true);
  emptyHint->set_justify(Gtk::JUSTIFY_CENTER);
  auto& add = iconButton("routing-empty-add", "list-add-symbolic", _translate("routing.add_title"), "es-filled");
  add.set_halign(Gtk::ALIGN_CENTER);
  add.signal_clicked().connect([this] { openEditor(); });
  _empty.pack_start(*emptyIcon, Gtk::PACK_SHRINK);
  _empty.pack_start(*emptyTitle, Gtk::PACK_SHRINK);
  _empty.pack_start(*emptyHint, Gtk::PACK_SHRINK);
  _empty.pack_start(add, Gtk::PACK_SHRINK);
  _empty.show_all();
  _empty.set_no_show_all(true);

  _card.set_name("routing-card");
  _card.setChild(_rows);
  _card.set_no_show_all(true);
  _priority.set_text(_translate("routing.priority_hint"));
  _priority.get_style_context()->add_class("es-note");
  _priority.set_xalign(0);
  _priority.set_line_wrap(true);
  _priority.set_no_show_all(true);

  _column.get_style_context()->add_class("es-column");
  _column.pack_start(_banner, Gtk::PACK_SHRINK);
  _column.pack_start(_empty, Gtk::PACK_SHRINK);
  _column.pack_start(_card, Gtk::PACK_SHRINK);
  _column.pack_start(_priority, Gtk::PACK_SHRINK);
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  _scroll.set_vexpand(true);
  _scroll.set_no_show_all(true);
  _scroll.set_name("routing-list");

  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  _root.pack_start(_scroll, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();
  _column.show();
  _rows.show();

  _model.setOnChanged([this] { render(); });
  render();
  _model.start();
}

RoutingRulesPage::~RoutingRulesPage() { _model.setOnChanged(nullptr); }

void RoutingRulesPage::close() {
  if (navigator() && navigator()->top() == this) navigator()->pop();
}

void RoutingRulesPage::back() { _model.requestLeave([this] { close(); }); }

void RoutingRulesPage::render() {
  const bool loading = _model.loading();
  _spinner.set_visible(loading);
  if (loading) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
  _scroll.set_visible(!loading);
  _banner.set(!loading && _model.pending(), _model.applying());
  const bool empty = _model.rules().empty();
  _empty.set_visible(!loading && empty);
  _card.set_visible(!loading && !empty);
  _priority.set_visible(!loading && !empty);

  std::string signature;
  for (const auto& rule : _model.rules()) {
    signature += rule.type + '\x1f' + rule.value + '\x1f' + rule.comment + '\x1f' + rule.outbound + '\x1e';
  }
  if (signature != _builtFor || _rowWidgets.size() != _model.rules().size()) {
    _builtFor = signature;
    rebuildRows();
  }
  _rendering = true;
  for (std::size_t i = 0; i < _rowWidgets.size(); ++i) {
    const bool enabled = _model.rules()[i].enabled;
    _rowWidgets[i].toggle->set_active(enabled);
    auto style = _rowWidgets[i].texts->get_style_context();
    if (enabled) {
      style->remove_class("es-dim");
    } else {
      style->add_class("es-dim");
    }
  }
  _rendering = false;
}

void RoutingRulesPage::rebuildRows() {
  for (auto* child : _rows.get_children()) _rows.remove(*child);
  _rowWidgets.clear();
  const auto& rules = _model.rules();
  for (std::size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) _rows.pack_start(rowDivider(), Gtk::PACK_SHRINK);
    _rows.pack_start(makeRow(static_cast<int>(i), rules[i]), Gtk::PACK_SHRINK);
  }
  _rows.show_all();
}

Gtk::Widget& RoutingRulesPage::makeRow(int index, const RoutingRule& rule) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->get_style_context()->add_class("es-row");
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* icon = Gtk::make_managed<ScaledIcon>(themedIcon(RoutingRulesModel::_typeIcon(rule.type)), 20);
  icon->get_style_context()->add_class("es-row-icon");
  icon->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  lines->set_valign(Gtk::ALIGN_CENTER);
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
  chip->get_style_context()->add_class("es-chip-" + rule.outbound);
  first->pack_start(*title, Gtk::PACK_SHRINK);
  first->pack_start(*chip, Gtk::PACK_SHRINK);
  title->set_hexpand(false);
  auto* type = Gtk::make_managed<Gtk::Label>(_translate(RoutingRulesModel::_typeLabel(rule.type)));
  type->get_style_context()->add_class("es-row-desc");
  type->set_xalign(0);
  type->set_ellipsize(Pango::ELLIPSIZE_END);
  lines->pack_start(*first, Gtk::PACK_SHRINK);
  lines->pack_start(*type, Gtk::PACK_SHRINK);
  texts->pack_start(*lines, Gtk::PACK_EXPAND_WIDGET);
  auto* tap = Gtk::make_managed<Pressable>([this, index] { openEditor(index); });
  tap->set_name("routing-row-" + std::to_string(index));
  tap->add(*texts);
  row->pack_start(*tap, Gtk::PACK_EXPAND_WIDGET);
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  toggle->set_name("routing-row-switch-" + std::to_string(index));
  toggle->set_valign(Gtk::ALIGN_CENTER);
  toggle->set_active(rule.enabled);
  toggle->property_active().signal_changed().connect([this, toggle, index] {
    if (!_rendering) _model._toggle(index, toggle->get_active());
  });
  row->pack_end(*toggle, Gtk::PACK_SHRINK);
  _rowWidgets.push_back({texts, toggle});
  return *row;
}

void RoutingRulesPage::openEditor(std::optional<int> index) {
  auto view = std::make_shared<RuleEditorView>();
  view->editor = _model.openEditor(index);
  view->translate = _translate;
  std::weak_ptr<RuleEditorView> weak = view;
  Gtk::Widget* context = &_root;
  Translate translate = _translate;
  AppPickerModel::Fetch fetch = _pickerFetch;
  async::Scope* pageScope = &scope();
  std::function<void(EditorSheet&)> build = [view, translate, context, fetch, pageScope](EditorSheet& sheet) {
    RuleEditorView& v = *view;
    v.sheet = &sheet;
    RoutingRuleEditor& editor = *v.editor;
    auto& column = sheet.wrapper().column();
    column.set_name("routing-editor");
    auto* heading = Gtk::make_managed<Gtk::Label>(translate(editor.isNew() ? "routing.add_title" : "routing.edit_title"));
    heading->get_style_context()->add_class("es-sheet-title");
    heading->set_xalign(0);
    column.pack_start(*heading, Gtk::PACK_SHRINK);

    column.pack_start(fieldLabel(translate("routing.match_type")), Gtk::PACK_SHRINK);
    auto* chips = Gtk::make_managed<Gtk::FlowBox>();
    chips->set_selection_mode(Gtk::SELECTION_NONE);
    chips->set_max_children_per_line(3);
    chips->set_min_children_per_line(2);
    chips->set_column_spacing(6);
    chips->set_row_spacing(6);
    chips->set_homogeneous(false);
    for (const auto& type : editor.offeredTypes()) {
      auto& chip = iconButton("routing-type-" + type, themedIcon(RoutingRulesModel::_typeIcon(type)),
                              translate(RoutingRulesModel::_typeLabel(type)), "es-choice");
      chip.signal_clicked().connect([&v, type] {
        v.editor->chooseType(type);
        showType(v);
      });
      chips->add(chip);
      v.typeChips.emplace_back(type, &chip);
    }
    column.pack_start(*chips, Gtk::PACK_SHRINK);

    column.pack_start(fieldLabel(translate("routing.value")), Gtk::PACK_SHRINK);
    auto* valueRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    IosStyleInput::Options valueOptions;
    valueOptions.action = IosStyleInput::Action::done;
    valueOptions.onSubmitted = [&v](const std::string&) { saveRule(v); };
    v.value = Gtk::make_managed<IosStyleInput>("routing-value", "", valueOptions);
    v.value->setText(editor.initialValue());
    valueRow->pack_start(*v.value, Gtk::PACK_EXPAND_WIDGET);
    v.pick = &iconButton("routing-pick", themedIcon("terminal"), "", "es-outlined");
    v.pick->set_valign(Gtk::ALIGN_CENTER);
    v.pick->set_no_show_all(true);
    v.pick->signal_clicked().connect([&v, weak = std::weak_ptr<RuleEditorView>(view), context, translate, fetch, pageScope] {
      pageScope->spawn(pickInto(weak, context, translate, RoutingRuleEditor::pickPreselection(v.value->text()),
                                v.editor->picksInstalledApps(), fetch),
                       "routing pick");
    });
    valueRow->pack_start(*v.pick, Gtk::PACK_SHRINK);
    column.pack_start(*valueRow, Gtk::PACK_SHRINK);
    auto& help = fieldLabel(translate("routing.value_hint"), "es-help");
    help.set_line_wrap(true);
    column.pack_start(help, Gtk::PACK_SHRINK);

    column.pack_start(fieldLabel(translate("routing.comment")), Gtk::PACK_SHRINK);
    IosStyleInput::Options commentOptions;
    commentOptions.action = IosStyleInput::Action::done;
    v.comment = Gtk::make_managed<IosStyleInput>("routing-comment", translate("routing.comment_hint"), commentOptions);
    v.comment->setText(editor.initialComment());
    column.pack_start(*v.comment, Gtk::PACK_SHRINK);

    column.pack_start(fieldLabel(translate("routing.action")), Gtk::PACK_SHRINK);
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    actions->set_homogeneous(true);
    for (const auto& info : RoutingRulesModel::actions()) {
      auto& part = iconButton("routing-action-" + info.action, themedIcon(info.icon), translate(info.labelKey), "es-choice");
      part.get_style_context()->add_class("es-action-" + info.action);
      part.signal_clicked().connect([&v, action = info.action] {
        v.editor->chooseAction(action);
        markChosen(v.actionParts, action);
      });
      actions->pack_start(part, Gtk::PACK_EXPAND_WIDGET);
      v.actionParts.emplace_back(info.action, &part);
    }
    markChosen(v.actionParts, editor.action());
    column.pack_start(*actions, Gtk::PACK_SHRINK);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    buttons->get_style_context()->add_class("es-sheet-buttons");
    if (!editor.isNew()) {
      auto* remove = Gtk::make_managed<Gtk::Button>(translate("routing.delete"));
      remove->set_name("routing-delete");
      remove->get_style_context()->add_class("es-outlined");
      remove->get_style_context()->add_class("es-danger");
      remove->signal_clicked().connect([&v] {
        v.editor->remove();
        v.sheet->close(true);
      });
      buttons->pack_start(*remove, Gtk::PACK_EXPAND_WIDGET);
    }
    auto* saveButton = Gtk::make_managed<Gtk::Button>(translate("common.save"));
    saveButton->set_name("routing-save");
    saveButton->get_style_context()->add_class("es-filled");
    saveButton->signal_clicked().connect([&v] { saveRule(v); });
    buttons->pack_start(*saveButton, Gtk::PACK_EXPAND_WIDGET);
    column.pack_start(*buttons, Gtk::PACK_SHRINK);
    column.show_all();
    showType(v);
    // The sheet's widgets hold the state: it goes when they do.
    sheet.wrapper().signal_hide().connect([view] {});
  };
  scope().spawn(awaitSheet(showAppBottomSheet<bool>(_root, build, true, "routing-editor")), "routing editor");
}

}  // namespace client
