#pragma once
// The body of a page that lists panel records: a centred spinner while loading, otherwise a
// pull-to-refresh list holding the failure with a Retry, the empty text, or the page's cards.
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/components/load_error_view.h"
#include "client/components/locale_texts.h"
#include "client/components/pull_to_refresh_list.h"
#include "client/services/failure_text.h"
#include "client/services/translate.h"

namespace client {

class ListPageBody : public Gtk::Box {
 public:
  // The widgets are named `name` + "-loading", "-list", "-cards", "-error", "-retry" and
  // "-empty" for tests.
  ListPageBody(const std::string& name, Translate translate, PullRefreshModel::Refresh refresh,
               std::function<void()> retry, const std::string& emptyKey);

  // The classes of its spinner, message texts and Retry ("list-page-spinner",
  // "list-page-message", "list-page-retry"), for a page that lays them out its own way.
  static void registerStyles();

  PullToRefreshList& list() { return _list; }
  // Where the page puts its cards; emptied by every show().
  Gtk::Box& cards() { return _cards; }
  // Shows the state; the page fills cards() afterwards when there is neither a load nor an error.
  void show(bool loading, const std::optional<std::string>& error, bool empty);
  // The same with the failure's text in the language of the moment.
  void show(bool loading, const std::optional<FailureText>& error, bool empty);

 private:
  Gtk::Spinner _spinner;
  PullToRefreshList _list;
  Gtk::Box _cards{Gtk::ORIENTATION_VERTICAL};
  LoadErrorView _errorBox;
  Gtk::Label _empty;
  LocaleTexts _texts;
};

}  // namespace client
