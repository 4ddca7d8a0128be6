#pragma once
#include <functional>
#include <string>

#include <gtkmm/box.h>

#include "client/components/list_page_body.h"
#include "client/components/page_title_bar.h"
#include "client/services/translate.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/page.h"

namespace client {

// A full page of panel data: the title bar with its back control over a ListPageBody.
class PanelListPage : public ui::Page {
 public:
  Gtk::Widget& widget() override { return _root; }

 protected:
  // The root is named `name` + "-page"; the body's parts take `bodyName` as their prefix.
  PanelListPage(const std::string& name, const std::string& bodyName, Translate translate,
                const std::string& titleKey, const std::string& emptyKey, PullRefreshModel::Refresh refresh,
                std::function<void()> retry);

  // The model and a change of language redraw the page from now on, and it starts loading.
  template <class Model>
  void begin(Model& model) {
    model.setOnChanged([this] { render(); });
    _localeChanged = l10n::onLocaleChanged([this] { render(); });
    render();
    model.open();
  }
  virtual void render() = 0;

  Translate _translate;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  ListPageBody _body;

 private:
  l10n::LocaleSubscription _localeChanged;
};

}  // namespace client
