/*
 * Provides the switchable body for pages of panel data, and the page frame around it.
 * PanelListBody builds the spinner, error, empty text and content once, and show() then changes
 * nothing but their visibility and texts. PanelListPage puts that body under a title bar; a
 * derived page fills the content in render() and starts things off with begin().
 */
#include "client/screens/settings/panel_list_body.h"

#include "platform/ui/theme.h"

namespace client {
namespace {

std::string panelListStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".panel-list-state { min-height: " + s.px(300) + "; padding: 0 " + s.px(24) + "; }\n";
  css += ".panel-list-message { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".panel-list-empty { font-size: " + s.px(14) + "; color: " + c.outline.css() + "; }\n";
  css += "button.panel-list-retry { background: none; border: none; box-shadow: none; margin-top: " + s.px(8) +
         "; color: " + c.primary.css() + "; }\n";
  // Lets the button's primary colour reach its text even where the theme colours button labels
  // itself.
  css += "button.panel-list-retry label { color: inherit; }\n";
  css += ".panel-list-spinner { min-width: " + s.px(28) + "; min-height: " + s.px(28) + "; }\n";
  return css;
}

}  // namespace

// The list gets translate without a move because the retry label below still needs it.
PanelListBody::PanelListBody(const std::string& name, Translate translate, PullRefreshModel::Refresh refresh,
                             std::function<void()> retry)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _list(translate, std::move(refresh)) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("panel-list-body", panelListStyle);
    return true;
  }();
  (void)registered;
  _spinner.set_name(name + "-loading");
  _spinner.get_style_context()->add_class("panel-list-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  // Parts marked this way are skipped by the show_all() at the end, so they stay hidden until
  // show() decides.
  _spinner.set_no_show_all(true);
  _list.set_name(name + "-list");
  _list.set_no_show_all(true);

  _error.set_name(name + "-error");
  _error.get_style_context()->add_class("panel-list-message");
  _error.set_line_wrap(true);
  _error.set_justify(Gtk::JUSTIFY_CENTER);
  _retry.set_name(name + "-retry");
  _retry.get_style_context()->add_class("panel-list-retry");
  _retry.set_label(translate("common.retry"));
  _retry.set_halign(Gtk::ALIGN_CENTER);
  _retry.signal_clicked().connect([retry = std::move(retry)] {
    // Runs a copy, because the callback may lead to this button and its stored handler being
    // destroyed while the call is still going on. An empty callback is ignored.
    auto fn = retry;
    if (fn) fn();
  });
  _errorBox.get_style_context()->add_class("panel-list-state");
  auto* errorColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  errorColumn->set_valign(Gtk::ALIGN_CENTER);
  errorColumn->pack_start(_error, Gtk::PACK_SHRINK);
  errorColumn->pack_start(_retry, Gtk::PACK_SHRINK);
  _errorBox.pack_start(*errorColumn, Gtk::PACK_EXPAND_WIDGET);
  _errorBox.set_no_show_all(true);
  // The final show_all() does not enter a box marked no-show-all, so its children must be shown
  // here. Otherwise the error box would later appear blank. The same holds for the empty label
  // below.
  errorColumn->show_all();

  _empty.set_name(name + "-empty");
  _empty.get_style_context()->add_class("panel-list-empty");
  _empty.set_line_wrap(true);
  _empty.set_justify(Gtk::JUSTIFY_CENTER);
  _emptyBox.get_style_context()->add_class("panel-list-state");
  _emptyBox.pack_start(_empty, Gtk::PACK_EXPAND_WIDGET);
  _emptyBox.set_no_show_all(true);
  _empty.show();

  _content.set_name(name + "-content");
  _list.content().pack_start(_errorBox, Gtk::PACK_SHRINK);
  _list.content().pack_start(_emptyBox, Gtk::PACK_SHRINK);
  _list.content().pack_start(_content, Gtk::PACK_SHRINK);
  pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  pack_start(_list, Gtk::PACK_EXPAND_WIDGET);
  show_all();
}

// Deletes the rows but keeps the box. Pointers to old rows are invalid afterwards. show() does not
// call this, so a page that redraws its rows has to.
void PanelListBody::clearContent() {
  for (auto* child : _content.get_children()) delete child;
}

// Loading wins over an error, and an error over emptiness. With loading false, an error set and
// empty true, the error box alone is visible in the list.
void PanelListBody::show(bool loading, const std::optional<std::string>& error, bool empty) {
  _spinner.set_visible(loading);
  if (loading) _spinner.start();
  else _spinner.stop();
  // The error and empty boxes sit inside the list, so it stays visible for them too and can still
  // be pulled to refresh.
  _list.set_visible(!loading);
  _errorBox.set_visible(!loading && error.has_value());
  if (error) _error.set_text(*error);
  _emptyBox.set_visible(!loading && !error && empty);
  _content.set_visible(!loading && !error && !empty);
  // True just when the content itself is shown, so it is off during loading and beside an error or
  // the empty text.
  _list.model().noMore.set(!loading && !error && !empty);
}

// Does not draw or load: render() is pure virtual here, and the derived part does not exist yet.
// The derived constructor calls begin() once its own members are ready.
PanelListPage::PanelListPage(const std::string& name, const std::string& bodyName, Translate translate,
                             const std::string& titleKey, PullRefreshModel::Refresh refresh,
                             std::function<void()> retry)
    : ui::Page(name),
      _translate(std::move(translate)),
      _bar(_translate(titleKey), [this] { closeIfTop(); }),
      _body(bodyName, _translate, std::move(refresh), std::move(retry)) {
  _root.set_name(name + "-page");
  _root.get_style_context()->add_class("app-page");
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();
}

}  // namespace client
