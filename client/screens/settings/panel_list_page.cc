/*
 * Builds the frame of a panel list page, a title bar above a list body, and ties the page title
 * and the list's accessible name to one translation key.
 */
#include "client/screens/settings/panel_list_page.h"

#include "client/components/key_control.h"
#include "client/components/locale_text.h"

namespace client {

// translate is moved into the member first, so the body and the later calls use _translate.
PanelListPage::PanelListPage(const std::string& name, const std::string& bodyName, Translate translate,
                             const std::string& titleKey, const std::string& emptyKey,
                             PullRefreshModel::Refresh refresh, std::function<void()> retry)
    : ui::Page(name),
      _translate(std::move(translate)),
      _bar("", [this] { closeIfTop(); }),
      _body(bodyName, _translate, std::move(refresh), std::move(retry), emptyKey) {
  own(_body.list().model().scope());
  // The bar is created with an empty title and gets its text through this call.
  followLocale(_bar.titleLabel(), _translate, titleKey);
  // The list takes the focus for its scroll and refresh keys: a screen reader says the page.
  nameInLanguage(_body.list(), [this, titleKey] { return _translate(titleKey); });
  _root.set_name(name + "-page");
  _root.get_style_context()->add_class("app-page");
  _root.pack_start(_bar, Gtk::PACK_SHRINK);
  _root.pack_start(_body, Gtk::PACK_EXPAND_WIDGET);
  _root.show_all();
}

}  // namespace client
