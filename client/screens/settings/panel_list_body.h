#pragma once
// The body of a page that lists panel data: a centred spinner while it loads, then a list with
// pull-to-refresh holding the failure with a Retry, the empty text, or the page's own content.
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/components/page_title_bar.h"
#include "client/components/pull_to_refresh_list.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class PanelListBody : public Gtk::Box {
 public:
  // `name` prefixes the parts' widget names ("<name>-loading", "-list", "-error", "-retry",
  // "-empty", "-content").
  PanelListBody(const std::string& name, Translate translate, PullRefreshModel::Refresh refresh,
                std::function<void()> retry);

  // The page's rows go here; it is emptied by clearContent().
  Gtk::Box& content() { return _content; }
  void clearContent();
  PullToRefreshList& list() { return _list; }
  void setEmptyText(const std::string& text) { _empty.set_text(text); }

  // Loading: the spinner alone. Otherwise the list with the error, or the empty text, or the
  // content.
  void show(bool loading, const std::optional<std::string>& error, bool empty);

 private:
  PullToRefreshList _list;
  Gtk::Spinner _spinner;
  Gtk::Box _errorBox{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _error;
  Gtk::Button _retry;
  Gtk::Box _emptyBox{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _empty;
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL};
};

// A full page of panel data: the title bar with its back control over a PanelListBody.
class PanelListPage : public ui::Page {
 public:
  Gtk::Widget& widget() override { return _root; }

 protected:
  // The root is named `name` + "-page"; the body's parts take `bodyName` as their prefix.
  PanelListPage(const std::string& name, const std::string& bodyName, Translate translate,
                const std::string& titleKey, PullRefreshModel::Refresh refresh, std::function<void()> retry);

  // The model redraws the page from now on, and starts loading.
  template <class Model>
  void begin(Model& model) {
    model.setOnChanged([this] { render(); });
    render();
    model.open();
  }
  virtual void render() = 0;

  Translate _translate;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  PanelListBody _body;
};

}  // namespace client
