#include "client/screens/settings/chain_proxy_page.h"

#include <gtkmm/button.h>
#include <gtkmm/grid.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/components/pressable.h"
#include "client/components/scaled_icon.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/navigator.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

using EditorSheet = AppSheet<bool>;
using DetourSheet = AppSheet<std::string>;

struct ChainEditorView {
  std::unique_ptr<ChainProxyEditor> editor;
  EditorSheet* sheet = nullptr;
  IosStyleInput *name = nullptr, *server = nullptr, *port = nullptr, *username = nullptr, *password = nullptr;
  Gtk::Label* detour = nullptr;
  std::vector<std::pair<std::string, Gtk::Button*>> typeParts;
};

IosStyleInput& field(Gtk::Box& column, const std::string& label, const std::string& name, const std::string& hint,
                     IosStyleInput::Options options) {
  column.pack_start(fieldLabel(label), Gtk::PACK_SHRINK);
  auto* input = Gtk::make_managed<IosStyleInput>(name, hint, options);
  column.pack_start(*input, Gtk::PACK_SHRINK);
  return *input;
}

IosStyleInput::Options next(IosStyleInput::Keyboard keyboard = IosStyleInput::Keyboard::text) {
  IosStyleInput::Options options;
  options.action = IosStyleInput::Action::next;
  options.keyboard = keyboard;
  return options;
}

// The detour list over the editor: the tag tapped, or none when it is dismissed.
async::Task<std::optional<std::string>> pickDetour(Gtk::Widget& context, Translate translate,
                                                   std::vector<std::string> candidates, std::string current) {
  std::function<void(DetourSheet&)> build = [translate, candidates, current](DetourSheet& sheet) {
    auto& column = sheet.wrapper().column();
    column.set_name("chain-detours");
    auto* heading = Gtk::make_managed<Gtk::Label>(translate("chain.select_detour"));
    heading->get_style_context()->add_class("es-sheet-title");
    heading->set_xalign(0);
    column.pack_start(*heading, Gtk::PACK_SHRINK);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::string& tag = candidates[i];
      const bool chosen = tag == current;
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
      row->get_style_context()->add_class("es-pick-row");
      auto* mark = Gtk::make_managed<ScaledIcon>(chosen ? "radio-checked-symbolic" : "radio-symbolic", 20);
      mark->get_style_context()->add_class(chosen ? "es-mark-on" : "es-mark-off");
      auto* label = Gtk::make_managed<Gtk::Label>(tag);
      label->get_style_context()->add_class("es-row-title");
      if (chosen) label->get_style_context()->add_class("current");
      label->set_xalign(0);
      label->set_ellipsize(Pango::ELLIPSIZE_END);
      row->pack_start(*mark, Gtk::PACK_SHRINK);
      row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
      auto* tap = Gtk::make_managed<Pressable>([&sheet, tag] { sheet.close(tag); });
      tap->set_name("chain-detour-" + std::to_string(i));
      tap->add(*row);
      column.pack_start(*tap, Gtk::PACK_SHRINK);
    }
    column.show_all();
  };
  return showAppBottomSheet<std::string>(context, build, false, "chain-detours");
}

async::Task<void> chooseDetour(std::weak_ptr<ChainEditorView> weak, Gtk::Widget* context, Translate translate,
                               std::vector<std::string> candidates, std::string current) {
  auto picking = pickDetour(*context, translate, std::move(candidates), std::move(current));
  std::optional<std::string> picked = co_await std::move(picking);
  auto view = weak.lock();
  if (!view || !picked) co_return;
  view->editor->chooseDetour(*picked);
  view->detour->set_text(*picked);
}

void saveChain(ChainEditorView& v) {
  ChainProxyFields fields{v.name->text(), v.server->text(), v.port->text(), v.username->text(), v.password->text()};
  if (v.editor->save(fields)) v.sheet->close(true);
}

}  // namespace

ChainProxyPage::ChainProxyPage(Translate translate, SettingsEngine& engine)
    : ui::Page("chain-proxies"),
      _translate(std::move(translate)),
      _model(engine),
      _bar(_translate("chain.title"), [this] { back(); }),
      _banner("chain", _translate("chain.changed_pending"), _translate("chain.apply"), [this] { _model.tapApply(); }),
      _card(std::nullopt) {
  useEngineSettingsStyle();
  _root.set_name("chain-proxy-page");
  _root.get_style_context()->add_class("app-page");
  _bar.addAction("chain-add", "list-add-symbolic", _translate("chain.add_title"), [this] { openEditor(); });
  _spinner.set_name("chain-loading");
  _spinner.set_size_request(32, 32);
  _spinner.set_vexpand(true);
  _spinner.set_no_show_all(true);

  _empty.set_name("chain-empty");
  _empty.get_style_context()->add_class("es-empty");
  auto* emptyIcon = Gtk::make_managed<ScaledIcon>(themedIcon("lan"), 64);
  auto* emptyTitle = Gtk::make_managed<Gtk::Label>(_translate("chain.empty"));
  emptyTitle->get_style_context()->add_class("es-empty-title");
  auto* emptyHint = Gtk::make_managed<Gtk::Label>(_translate("chain.empty_hint"));
  emptyHint->get_style_context()->add_class("es-empty-hint");
  emptyHint->set_line_wrap(true);
  emptyHint->set_justify(Gtk::JUSTIFY_CENTER);
  auto* add = Gtk::make_managed<Gtk::Button>(_translate("chain.add_title"));
  add->set_name("chain-empty-add");
  add->set_image_from_icon_name("list-add-symbolic", Gtk::ICON_SIZE_BUTTON);
  add->set_always_show_image(true);
  add->get_style_context()->add_class("es-filled");
  add->set_halign(Gtk::ALIGN_CENTER);
  add->signal_clicked().connect([this] { openEditor(); });
  _empty.pack_start(*emptyIcon, Gtk::PACK_SHRINK);
  _empty.pack_start(*emptyTitle, Gtk::PACK_SHRINK);
  _empty.pack_start(*emptyHint, Gtk::PACK_SHRINK);
  _empty.pack_start(*add, Gtk::PACK_SHRINK);
  _empty.show_all();
  _empty.set_no_show_all(true);

  _card.set_name("chain-card");
  _card.setChild(_rows);
  _card.set_no_show_all(true);
  _hint.set_text(_translate("chain.hint"));
  _hint.get_style_context()->add_class("es-note");
  _hint.set_xalign(0);
  _hint.set_line_wrap(true);
  _hint.set_no_show_all(true);

  _column.get_style_context()->add_class("es-column");
  _column.pack_start(_banner, Gtk::PACK_SHRINK);
  _column.pack_start(_empty, Gtk::PACK_SHRINK);
  _column.pack_start(_card, Gtk::PACK_SHRINK);
  _column.pack_start(_hint, Gtk::PACK_SHRINK);
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.add(_column);
  _scroll.set_vexpand(true);
  _scroll.set_no_show_all(true);
  _scroll.set_name("chain-list");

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

ChainProxyPage::~ChainProxyPage() { _model.setOnChanged(nullptr); }

void ChainProxyPage::close() {
  if (navigator() && navigator()->top() == this) navigator()->pop();
}

void ChainProxyPage::back() { _model.requestLeave([this] { close(); }); }

void ChainProxyPage::render() {
  const bool loading = _model.loading();
  _spinner.set_visible(loading);
  if (loading) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
  _scroll.set_visible(!loading);
  _banner.set(!loading && _model.pending(), _model.applying());
  const bool empty = _model.proxies().empty();
  _empty.set_visible(!loading && empty);
  _card.set_visible(!loading && !empty);
  _hint.set_visible(!loading && !empty);

  std::string signature;
  for (const auto& p : _model.proxies()) signature += p.name + '\x1f' + p.type + '\x1f' + p.detour + '\x1e';
  if (signature != _builtFor || _rowWidgets.size() != _model.proxies().size()) {
    _builtFor = signature;
    rebuildRows();
  }
  _rendering = true;
  for (std::size_t i = 0; i < _rowWidgets.size(); ++i) {
    const bool enabled = _model.proxies()[i].enabled;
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

void ChainProxyPage::rebuildRows() {
  for (auto* child : _rows.get_children()) _rows.remove(*child);
  _rowWidgets.clear();
  const auto& proxies = _model.proxies();
  for (std::size_t i = 0; i < proxies.size(); ++i) {
    if (i > 0) _rows.pack_start(rowDivider(), Gtk::PACK_SHRINK);
    _rows.pack_start(makeRow(static_cast<int>(i), proxies[i]), Gtk::PACK_SHRINK);
  }
  _rows.show_all();
}

Gtk::Widget& ChainProxyPage::makeRow(int index, const ChainProxy& proxy) {
  const std::string n = std::to_string(index);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->get_style_context()->add_class("es-row");
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* icon = Gtk::make_managed<ScaledIcon>(themedIcon("lan"), 20);
  icon->get_style_context()->add_class("es-row-icon");
  icon->set_valign(Gtk::ALIGN_CENTER);
  texts->pack_start(*icon, Gtk::PACK_SHRINK);
  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  lines->set_valign(Gtk::ALIGN_CENTER);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* title = Gtk::make_managed<Gtk::Label>(proxy.name);
  title->set_name("chain-row-title-" + n);
  title->get_style_context()->add_class("es-row-title");
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  auto* badge = Gtk::make_managed<Gtk::Label>(_translate(proxy.type == "http" ? "chain.type_http" : "chain.type_socks"));
  badge->set_name("chain-row-type-" + n);
  badge->get_style_context()->add_class("es-badge");
  first->pack_start(*title, Gtk::PACK_SHRINK);
  first->pack_start(*badge, Gtk::PACK_SHRINK);
  auto* via = Gtk::make_managed<Gtk::Label>(l10n::tr("chain.via", {_model._detourDisplay(proxy.detour)}));
  via->set_name("chain-row-via-" + n);
  via->get_style_context()->add_class("es-row-desc");
  via->set_xalign(0);
  via->set_ellipsize(Pango::ELLIPSIZE_END);
  lines->pack_start(*first, Gtk::PACK_SHRINK);
  lines->pack_start(*via, Gtk::PACK_SHRINK);
  texts->pack_start(*lines, Gtk::PACK_EXPAND_WIDGET);
  auto* tap = Gtk::make_managed<Pressable>([this, index] { openEditor(index); });
  tap->set_name("chain-row-" + n);
  tap->add(*texts);
  row->pack_start(*tap, Gtk::PACK_EXPAND_WIDGET);
  auto* toggle = Gtk::make_managed<Gtk::Switch>();
  toggle->set_name("chain-row-switch-" + n);
  toggle->set_valign(Gtk::ALIGN_CENTER);
  toggle->set_active(proxy.enabled);
  toggle->property_active().signal_changed().connect([this, toggle, index] {
    if (!_rendering) _model._toggle(index, toggle->get_active());
  });
  row->pack_end(*toggle, Gtk::PACK_SHRINK);
  _rowWidgets.push_back({texts, toggle});
  return *row;
}

void ChainProxyPage::openEditor(std::optional<int> index) {
  auto view = std::make_shared<ChainEditorView>();
  view->editor = _model.openEditor(index);
  Gtk::Widget* context = &_root;
  Translate translate = _translate;
  async::Scope* pageScope = &scope();
  std::vector<std::string> candidates = _model.detourCandidates();
  std::function<void(EditorSheet&)> build = [view, translate, context, pageScope, candidates](EditorSheet& sheet) {
    ChainEditorView& v = *view;
    v.sheet = &sheet;
    ChainProxyEditor& editor = *v.editor;
    auto& column = sheet.wrapper().column();
    column.set_name("chain-editor");
    auto* heading = Gtk::make_managed<Gtk::Label>(translate(editor.isNew() ? "chain.add_title" : "chain.edit_title"));
    heading->get_style_context()->add_class("es-sheet-title");
    heading->set_xalign(0);
    column.pack_start(*heading, Gtk::PACK_SHRINK);

    v.name = &field(column, translate("chain.name"), "chain-name", translate("chain.name_hint"), next());
    v.name->setText(editor.initial().name);

    column.pack_start(fieldLabel(translate("chain.type")), Gtk::PACK_SHRINK);
    auto* types = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    types->set_homogeneous(true);
    const std::pair<const char*, const char*> parts[] = {{"socks", "dns"}, {"http", "http"}};
    for (const auto& [type, icon] : parts) {
      auto* part = Gtk::make_managed<Gtk::Button>(translate(std::string("chain.type_") + type));
      part->set_name(std::string("chain-type-") + type);
      part->set_image_from_icon_name(themedIcon(icon), Gtk::ICON_SIZE_BUTTON);
      part->set_always_show_image(true);
      part->get_style_context()->add_class("es-choice");
      part->signal_clicked().connect([&v, type = std::string(type)] {
        v.editor->chooseType(type);
        markChosen(v.typeParts, type);
      });
      types->pack_start(*part, Gtk::PACK_EXPAND_WIDGET);
      v.typeParts.emplace_back(type, part);
    }
    markChosen(v.typeParts, editor.type());
    column.pack_start(*types, Gtk::PACK_SHRINK);

    // Server and port side by side, the server wider (3 to 2 of the sheet's 350 inner pixels).
    auto* address = Gtk::make_managed<Gtk::Grid>();
    address->set_column_spacing(10);
    auto* serverColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* portColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    v.server = &field(*serverColumn, translate("chain.server"), "chain-server", translate("chain.server_hint"), next());
    v.port = &field(*portColumn, translate("chain.port"), "chain-port", "1080", next(IosStyleInput::Keyboard::number));
    v.server->setText(editor.initial().server);
    v.port->setText(editor.initial().port);
    v.server->entry().set_width_chars(4);
    v.port->entry().set_width_chars(4);
    serverColumn->set_hexpand(true);
    // Set, not left to its entry, so that only the server column takes the free width.
    portColumn->set_hexpand(false);
    portColumn->set_size_request(static_cast<int>(140 * ui::Theme::instance().scale()), -1);
    address->attach(*serverColumn, 0, 0, 1, 1);
    address->attach(*portColumn, 1, 0, 1, 1);
    column.pack_start(*address, Gtk::PACK_SHRINK);

    v.username = &field(column, translate("chain.username"), "chain-username", translate("chain.optional"), next());
    v.username->setText(editor.initial().username);
    IosStyleInput::Options secret;
    secret.obscure = true;
    secret.action = IosStyleInput::Action::done;
    v.password = &field(column, translate("chain.password"), "chain-password", translate("chain.optional"), secret);
    v.password->setText(editor.initial().password);

    column.pack_start(fieldLabel(translate("chain.detour")), Gtk::PACK_SHRINK);
    auto* selector = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    selector->get_style_context()->add_class("es-selector");
    auto* treeIcon = Gtk::make_managed<ScaledIcon>(themedIcon("account_tree"), 18);
    v.detour = Gtk::make_managed<Gtk::Label>(editor.detour());
    v.detour->set_name("chain-detour");
    v.detour->set_xalign(0);
    v.detour->set_ellipsize(Pango::ELLIPSIZE_END);
    auto* expand = Gtk::make_managed<ScaledIcon>("go-down-symbolic", 18);
    selector->pack_start(*treeIcon, Gtk::PACK_SHRINK);
    selector->pack_start(*v.detour, Gtk::PACK_EXPAND_WIDGET);
    selector->pack_end(*expand, Gtk::PACK_SHRINK);
    auto* selectorTap = Gtk::make_managed<Pressable>([&v, weak = std::weak_ptr<ChainEditorView>(view), context, translate,
                                                      pageScope, candidates] {
      // The keyboard focus leaves the fields first.
      if (auto* top = dynamic_cast<Gtk::Window*>(v.detour->get_toplevel())) top->unset_focus();
      pageScope->spawn(chooseDetour(weak, context, translate, candidates, v.editor->detour()), "chain detour");
    });
    selectorTap->set_name("chain-detour-selector");
    selectorTap->add(*selector);
    column.pack_start(*selectorTap, Gtk::PACK_SHRINK);
    auto& help = fieldLabel(translate("chain.detour_hint"), "es-help");
    help.set_line_wrap(true);
    column.pack_start(help, Gtk::PACK_SHRINK);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    buttons->get_style_context()->add_class("es-sheet-buttons");
    if (!editor.isNew()) {
      auto* remove = Gtk::make_managed<Gtk::Button>(translate("chain.delete"));
      remove->set_name("chain-delete");
      remove->get_style_context()->add_class("es-outlined");
      remove->get_style_context()->add_class("es-danger");
      remove->signal_clicked().connect([&v] {
        v.editor->remove();
        v.sheet->close(true);
      });
      buttons->pack_start(*remove, Gtk::PACK_EXPAND_WIDGET);
    }
    auto* saveButton = Gtk::make_managed<Gtk::Button>(translate("common.save"));
    saveButton->set_name("chain-save");
    saveButton->get_style_context()->add_class("es-filled");
    saveButton->signal_clicked().connect([&v] { saveChain(v); });
    buttons->pack_start(*saveButton, Gtk::PACK_EXPAND_WIDGET);
    column.pack_start(*buttons, Gtk::PACK_SHRINK);
    column.show_all();
    sheet.wrapper().signal_hide().connect([view] {});
  };
  scope().spawn(awaitSheet(showAppBottomSheet<bool>(_root, build, true, "chain-editor")), "chain editor");
}

}  // namespace client
