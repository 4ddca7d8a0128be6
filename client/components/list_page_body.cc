/*
 * Builds a list page's body from a spinner and a pull-to-refresh list, and decides which of them
 * is seen. The list's content holds, from top to bottom, the error view, the empty text and the
 * cards box. show() takes the state, switches the visibility to match and empties the cards box,
 * which the page then refills. The constructor only builds, names and packs the widgets; the state
 * is first applied by show().
 */
#include "client/components/list_page_body.h"

#include "client/components/locale_text.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string listBodyStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".list-page-cards { padding: " + s.px(12) + " " + s.px(16) + " " + s.px(24) + " " + s.px(16) + "; }\n";
  css += ".list-page-message { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() + "; margin: " +
         s.px(48) + " " + s.px(24) + " " + s.px(8) + " " + s.px(24) + "; }\n";
  css += "button.list-page-retry { background: none; border: none; box-shadow: none; color: " + c.primary.css() +
         "; }\n";
  css += ".list-page-spinner { min-width: " + s.px(28) + "; min-height: " + s.px(28) + "; color: " + c.primary.css() +
         "; }\n";
  return css;
}

}  // namespace

void ListPageBody::registerStyles() {
  // The initialiser runs on the first call only, so each constructor may call this freely.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("list-page-body", listBodyStyle);
    return true;
  }();
  (void)registered;
}

ListPageBody::ListPageBody(const std::string& name, Translate translate, PullRefreshModel::Refresh refresh,
                           std::function<void()> retry, const std::string& emptyKey)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _list(translate, std::move(refresh)),
      _errorBox(name, translate, std::move(retry)),
      _texts(translate) {
  registerStyles();
  _spinner.set_name(name + "-loading");
  _spinner.get_style_context()->add_class("list-page-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  // A show_all() on the page passes the spinner by, so only show() decides whether it is seen; the
  // list and the empty text get the same.
  _spinner.set_no_show_all(true);
  _list.set_name(name + "-list");
  _list.set_no_show_all(true);
  _cards.set_name(name + "-cards");
  _cards.get_style_context()->add_class("list-page-cards");
  _empty.set_name(name + "-empty");
  _empty.get_style_context()->add_class("list-page-message");
  _texts.label(_empty, emptyKey);
  _empty.set_no_show_all(true);
  _list.content().pack_start(_errorBox, Gtk::PACK_SHRINK);
  _list.content().pack_start(_empty, Gtk::PACK_SHRINK);
  _list.content().pack_start(_cards, Gtk::PACK_SHRINK);
  pack_start(_spinner, Gtk::PACK_EXPAND_WIDGET);
  pack_start(_list, Gtk::PACK_EXPAND_WIDGET);
}

void ListPageBody::show(bool loading, const std::optional<FailureText>& error, bool empty) {
  // The text is taken once here, so a later change of language reaches it only with the next
  // show().
  show(loading, error ? std::optional<std::string>(error->text()) : std::nullopt, empty);
}

void ListPageBody::show(bool loading, const std::optional<std::string>& error, bool empty) {
  _spinner.set_visible(loading);
  if (loading) _spinner.start();
  else _spinner.stop();
  _list.set_visible(!loading);
  // Deleting a child also takes it out of the box. A page must not keep pointers to its old cards
  // past this call.
  for (auto* child : _cards.get_children()) delete child;
  const bool failed = error.has_value();
  _errorBox.set_visible(!loading && failed);
  if (failed) _errorBox.setText(*error);
  _empty.set_visible(!loading && !failed && empty);
  // Set only when there are records: not loading, no error and empty true shows the empty text and
  // leaves this false.
  _list.model().noMore.set(!loading && !failed && !empty);
}

}  // namespace client
