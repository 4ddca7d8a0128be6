/*
 * Shows the chain proxies as a page of rows and edits one of them in a bottom sheet, from which a
 * second sheet picks the detour. Changes of the model and of the language both lead to render,
 * which gives the list body a signature of what the rows show and a function that builds a row.
 * The editor sheet works on an editor object taken from the model: the text fields are filled from
 * it once and read back on save, while type and detour are passed to it as soon as they are
 * chosen. Going back is asked of the model, which calls back when the page may close.
 */
#include "client/screens/settings/chain_proxy_page.h"

#include <gtkmm/button.h>
#include <gtkmm/grid.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/components/key_control.h"
#include "client/components/locale_texts.h"
#include "client/components/pressable.h"
#include "client/components/scaled_icon.h"
#include "client/components/text_wrap.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/navigator.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

using EditorSheet = AppSheet<bool>;
using DetourSheet = AppSheet<std::string>;

// The state of one open editor sheet, made anew for each opening. It owns the editor object; the
// widget pointers belong to the sheet and are null until the build function sets them.
struct ChainEditorView {
  std::unique_ptr<ChainProxyEditor> editor;
  EditorSheet* sheet = nullptr;
  IosStyleInput *name = nullptr, *server = nullptr, *port = nullptr, *username = nullptr, *password = nullptr;
  Gtk::Label* detour = nullptr;
  // The type's value and its button, in the form that markChosen takes; the value is what the
  // editor stores.
  std::vector<std::pair<std::string, Gtk::Button*>> typeParts;
};

// A labelled field; `hintKey` empty for a hint that is no text of any language.
IosStyleInput& field(Gtk::Box& column, LocaleTexts& texts, Toasts toasts, const std::string& labelKey,
                     const std::string& name, const std::string& hintKey, IosStyleInput::Options options) {
  // Label and input are appended in this order, so the order of the calls is the order on screen.
  // The returned input belongs to `column`.
  column.pack_start(texts.label(fieldLabel(""), labelKey), Gtk::PACK_SHRINK);
  auto* input = Gtk::make_managed<IosStyleInput>(name, "", toasts, options);
  // The port field passes no key and sets its own hint, a number that needs no translation.
  if (!hintKey.empty()) texts.hint(input->entry(), hintKey);
  column.pack_start(*input, Gtk::PACK_SHRINK);
  return *input;
}

// Options for the fields that have another one after them. The password field, the last one, sets
// its own with the action `done`.
IosStyleInput::Options next(IosStyleInput::Keyboard keyboard = IosStyleInput::Keyboard::text) {
  IosStyleInput::Options options;
  options.action = IosStyleInput::Action::next;
  options.keyboard = keyboard;
  return options;
}

// The detour list over the editor: the tag tapped, or none when it is dismissed.
async::Task<std::optional<std::string>> pickDetour(Gtk::Widget& context, Translate translate,
                                                   std::vector<std::string> candidates, std::string current) {
  // Captures copies, because the function may be called after pickDetour has returned and its
  // parameters are gone.
  std::function<void(DetourSheet&)> build = [translate, candidates, current](DetourSheet& sheet) {
    LocaleTexts& texts = LocaleTexts::heldBy(sheet.wrapper(), translate);
    auto& column = sheet.wrapper().column();
    column.set_name("chain-detours");
    auto* heading = &texts.label(*Gtk::make_managed<Gtk::Label>(), "chain.select_detour");
    heading->get_style_context()->add_class("es-sheet-title");
    heading->set_xalign(0);
    column.pack_start(*heading, Gtk::PACK_SHRINK);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const std::string& tag = candidates[i];
      // Compared by text. If the current detour is not among the candidates, no row is marked.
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
      // The handler owns its copy of the tag, as `tag` itself is a reference into the list. The
      // tag becomes the sheet's answer.
      auto* tap = Gtk::make_managed<Pressable>([&sheet, tag] { sheet.close(tag); });
      // Numbered by position, from 0, so the name does not depend on what the tag contains.
      tap->set_name("chain-detour-" + std::to_string(i));
      tap->add(*row);
      column.pack_start(*tap, Gtk::PACK_SHRINK);
    }
    column.show_all();
  };
  return showAppBottomSheet<std::string>(context, build, false, "chain-detours");
}

// Runs in the editor's scope: an editor that closed meanwhile hears nothing of the choice.
async::Task<void> chooseDetour(ChainEditorView* view, Gtk::Widget* context, Translate translate,
                               std::vector<std::string> candidates, std::string current) {
  auto picking = pickDetour(*context, translate, std::move(candidates), std::move(current));
  std::optional<std::string> picked = co_await std::move(picking);
  // A dismissed list leaves both the editor and the label as they were.
  if (!picked) co_return;
  // The editor gets the choice for saving and the label shows it. Both have to be set here, since
  // nothing else updates the label once the sheet is built.
  view->editor->chooseDetour(*picked);
  view->detour->set_text(*picked);
}

void saveChain(ChainEditorView& v) {
  // The texts go in the order of the struct's members, as typed, with the port as text too. Type
  // and detour are missing because the editor already has them.
  ChainProxyFields fields{v.name->text(), v.server->text(), v.port->text(), v.username->text(), v.password->text()};
  // A refused save leaves the sheet open with the input still in its fields.
  if (v.editor->save(fields)) v.sheet->close(true);
}

}  // namespace

// The members are built in the order of their declaration, so `_translate` and `_model` exist
// before the body and the texts that use them; the parameter `translate` is moved from and must
// not be used afterwards. The bar starts without a title, which `_texts` supplies in the current
// language. The body's four callbacks are, in order: apply, add, edit a row, switch a row.
ChainProxyPage::ChainProxyPage(Translate translate, Toasts toasts, SettingsEngine& engine, prefs::Store& prefs)
    : ui::Page("chain-proxies"),
      _translate(std::move(translate)),
      _toasts(toasts),
      _model(engine, prefs, toasts),
      _bar("", [this] { back(); }),
      _body("chain", "lan", _translate,
            {"chain.changed_pending", "chain.apply", "chain.empty", "chain.empty_hint", "chain.add_title", "chain.hint"},
            {[this] { _model.tapApply(); }, [this] { openEditor(); }, [this](int index) { openEditor(index); },
             [this](int index, bool on) { _model._toggle(index, on); }}) {
  own(_model.scope());
  useEngineSettingsStyle();
  _root.set_name("chain-proxy-page");
  _root.get_style_context()->add_class("app-page");
  _texts.add("chain.title", [this](const std::string& title) { _bar.setTitle(title); });
  Gtk::Button& add = _bar.addAction("chain-add", "list-add-symbolic", "", [this] { openEditor(); });
  nameInLanguage(add, [] { return l10n::tr("chain.add_title"); });
  // The button is built with an empty label, so the tooltip tells what its icon means.
  _texts.add("chain.add_title", [&add](const std::string& tip) { add.set_tooltip_text(tip); });
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _body.packInto(_root);
  _root.show_all();

  // The hooks come after the widgets are packed and before the start, so the first report of the
  // model finds a page it can draw.
  _model.setOnChanged([this] { render(); });
  // The rows' texts too: the locale is part of what they were built for.
  _texts.add([this] { render(); });
  _model.start();
}

// The members go in reverse order, so the texts, the body and the bar are destroyed before the
// model. Cutting the callback first keeps a late change from rendering into widgets that are gone.
ChainProxyPage::~ChainProxyPage() { _model.setOnChanged(nullptr); }

void ChainProxyPage::close() {
  // The call can come some time after the user asked to leave. It pops only if this page is still
  // on top; otherwise it would take away a page that was opened over it.
  if (navigator() && navigator()->top() == this) navigator()->pop();
}

// Does not close the page itself: the model decides when the callback runs.
void ChainProxyPage::back() { _model.requestLeave([this] { close(); }); }

void ChainProxyPage::render() {
  EntryListBody::State state{_model.loading(), _model.pending(), _model.applying()};
  // Collects what makeRow writes into a row: language, name, type and detour. The control
  // characters separate the parts, so "ab", "c" and "a", "bc" stay different. The switches travel
  // in `enabled` instead, so switching a proxy leaves the signature unchanged; so does an edit of
  // the server or port alone, which no row shows.
  state.signature = l10n::currentLocale().tag() + '\x1d';
  for (const auto& p : _model.proxies()) {
    state.enabled.push_back(p.enabled);
    state.signature += p.name + '\x1f' + p.type + '\x1f' + p.detour + '\x1e';
  }
  // The index counts in the model's list, the same order in which `enabled` was filled.
  _body.render(state, [this](int index) -> Gtk::Widget& { return makeRow(index, _model.proxies()[index]); });
}

// The index goes into the widgets' names and into the row's callbacks, so it has to be the proxy's
// place in the model's list.
Gtk::Widget& ChainProxyPage::makeRow(int index, const ChainProxy& proxy) {
  const std::string n = std::to_string(index);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto* title = Gtk::make_managed<Gtk::Label>(proxy.name);
  title->set_name("chain-row-title-" + n);
  title->get_style_context()->add_class("es-row-title");
  title->set_xalign(0);
  title->set_ellipsize(Pango::ELLIPSIZE_END);
  // A type other than "http" is shown as SOCKS. The text is translated once, when the row is
  // built; a new language reaches it through a rebuild, as the language is part of the signature.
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
  return _body.row(index, "lan", *first, *via, proxy.enabled);
}

// The add buttons call this without an index, a row with its own. The build function captures
// copies and the page's root widget but not the page itself.
void ChainProxyPage::openEditor(std::optional<int> index) {
  auto view = std::make_shared<ChainEditorView>();
  view->editor = _model.openEditor(index);
  Gtk::Widget* context = &_root;
  Translate translate = _translate;
  Toasts toasts = _toasts;
  // Read once per opening: the detour list offers these for as long as this editor is open.
  std::vector<std::string> candidates = _model.detourCandidates();
  std::function<void(EditorSheet&)> build = [view, translate, toasts, context, candidates](EditorSheet& sheet) {
    ChainEditorView& v = *view;
    v.sheet = &sheet;
    LocaleTexts& texts = LocaleTexts::heldBy(sheet.wrapper(), translate);
    ChainProxyEditor& editor = *v.editor;
    auto& column = sheet.wrapper().column();
    column.set_name("chain-editor");
    auto* heading = &texts.label(*Gtk::make_managed<Gtk::Label>(), editor.isNew() ? "chain.add_title" : "chain.edit_title");
    heading->get_style_context()->add_class("es-sheet-title");
    heading->set_xalign(0);
    column.pack_start(*heading, Gtk::PACK_SHRINK);

    v.name = &field(column, texts, toasts, "chain.name", "chain-name", "chain.name_hint", next());
    v.name->setText(editor.initial().name);

    column.pack_start(texts.label(fieldLabel(""), "chain.type"), Gtk::PACK_SHRINK);
    auto* types = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    types->set_homogeneous(true);
    // The value the editor stores and the name under which themedIcon finds the picture. The value
    // also completes the text key and the widget's name: "socks" gives "chain.type_socks" and
    // "chain-type-socks".
    const std::pair<const char*, const char*> parts[] = {{"socks", "dns"}, {"http", "http"}};
    for (const auto& [type, icon] : parts) {
      auto* part = Gtk::make_managed<Gtk::Button>();
      texts.add(std::string("chain.type_") + type, [part](const std::string& label) { part->set_label(label); });
      part->set_name(std::string("chain-type-") + type);
      part->set_image_from_icon_name(themedIcon(icon), Gtk::ICON_SIZE_BUTTON);
      part->set_always_show_image(true);
      part->get_style_context()->add_class("es-choice");
      // The handler owns the type as a string. It tells the editor first and then moves the mark,
      // so the marked button and the type to be saved agree.
      part->signal_clicked().connect([&v, type = std::string(type)] {
        v.editor->chooseType(type);
        markChosen(v.typeParts, type);
      });
      types->pack_start(*part, Gtk::PACK_EXPAND_WIDGET);
      v.typeParts.emplace_back(type, part);
    }
    // Has to follow the loop: the mark can be set only on buttons that are already in `typeParts`.
    markChosen(v.typeParts, editor.type());
    column.pack_start(*types, Gtk::PACK_SHRINK);

    // Server and port side by side, the server wider (3 to 2 of the sheet's 350 inner pixels).
    auto* address = Gtk::make_managed<Gtk::Grid>();
    address->set_column_spacing(10);
    auto* serverColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    auto* portColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    v.server = &field(*serverColumn, texts, toasts, "chain.server", "chain-server", "chain.server_hint", next());
    v.port = &field(*portColumn, texts, toasts, "chain.port", "chain-port", "", next(IosStyleInput::Keyboard::number));
    // A hint and not a value: a port field left blank passes an empty text to the save.
    v.port->entry().set_placeholder_text("1080");
    v.server->setText(editor.initial().server);
    v.port->setText(editor.initial().port);
    // Entries ask for a fairly wide space by default. A few characters as the minimum let the grid
    // decide the widths.
    v.server->entry().set_width_chars(4);
    v.port->entry().set_width_chars(4);
    serverColumn->set_hexpand(true);
    // Set, not left to its entry, so that only the server column takes the free width.
    portColumn->set_hexpand(false);
    // At scale 1, the 140 for the port and the spacing of 10 leave 200 of the 350 pixels for the
    // server.
    portColumn->set_size_request(static_cast<int>(140 * ui::Theme::instance().scale()), -1);
    address->attach(*serverColumn, 0, 0, 1, 1);
    address->attach(*portColumn, 1, 0, 1, 1);
    column.pack_start(*address, Gtk::PACK_SHRINK);

    v.username = &field(column, texts, toasts, "chain.username", "chain-username", "chain.optional", next());
    v.username->setText(editor.initial().username);
    IosStyleInput::Options secret;
    secret.obscure = true;
    secret.action = IosStyleInput::Action::done;
    v.password = &field(column, texts, toasts, "chain.password", "chain-password", "chain.optional", secret);
    v.password->setText(editor.initial().password);

    column.pack_start(texts.label(fieldLabel(""), "chain.detour"), Gtk::PACK_SHRINK);
    auto* selector = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    selector->get_style_context()->add_class("es-selector");
    auto* treeIcon = Gtk::make_managed<ScaledIcon>(themedIcon("account_tree"), 18);
    // A tag is not translated, so the label is filled directly and not through `texts`.
    v.detour = Gtk::make_managed<Gtk::Label>(editor.detour());
    v.detour->set_name("chain-detour");
    v.detour->set_xalign(0);
    v.detour->set_ellipsize(Pango::ELLIPSIZE_END);
    auto* expand = Gtk::make_managed<ScaledIcon>("go-down-symbolic", 18);
    selector->pack_start(*treeIcon, Gtk::PACK_SHRINK);
    selector->pack_start(*v.detour, Gtk::PACK_EXPAND_WIDGET);
    selector->pack_end(*expand, Gtk::PACK_SHRINK);
    auto* selectorTap = Gtk::make_managed<Pressable>([&v, context, translate, candidates] {
      // The keyboard focus leaves the fields first.
      if (auto* top = dynamic_cast<Gtk::Window*>(v.detour->get_toplevel())) top->unset_focus();
      // The current detour is read at the tap, so a list opened a second time marks the choice
      // made the first time.
      v.sheet->scope().spawn(chooseDetour(&v, context, translate, candidates, v.editor->detour()), "chain detour");
    });
    selectorTap->set_name("chain-detour-selector");
    selectorTap->add(*selector);
    column.pack_start(*selectorTap, Gtk::PACK_SHRINK);
    auto& help = texts.label(fieldLabel("", "es-help"), "chain.detour_hint");
    wrapText(help);
    column.pack_start(help, Gtk::PACK_SHRINK);

    // The flag is false for a new proxy, for which there is nothing to remove yet.
    auto& buttons = editorButtons(sheet, texts, "chain", "chain.delete", "common.save",
                                  !editor.isNew(), [&v] { v.editor->remove(); }, [&v] { saveChain(v); });
    column.pack_start(buttons, Gtk::PACK_SHRINK);
    column.show_all();
    // The handler does nothing when it runs; it is there for its capture. The handlers above hold
    // plain references to the state, and this shared pointer keeps it alive as long as the sheet's
    // content.
    sheet.wrapper().signal_hide().connect([view] {});
  };
  // The answer is dropped: the page is redrawn through the model's change hook, not from what the
  // sheet returns.
  scope().spawn(awaitSheet(showAppBottomSheet<bool>(_root, build, true, "chain-editor")), "chain editor");
}

}  // namespace client
