#pragma once
// The user's chain proxies: a card of rows with their switches, the editor sheet with the list
// of outbounds a proxy may be reached through, and the pending banner while a change waits for
// a restart of the core. Leaving with a change pending applies it first.
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>

#include "client/components/page_title_bar.h"
#include "client/controllers/settings/chain_proxy_model.h"
#include "client/screens/settings/entry_list_body.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class ChainProxyPage : public ui::Page {
 public:
  ChainProxyPage(Translate translate, Toasts toasts, SettingsEngine& engine, prefs::Store& prefs);
  ~ChainProxyPage() override;

  Gtk::Widget& widget() override { return _root; }
  ChainProxyModel& model() { return _model; }

  void back();
  void openEditor(std::optional<int> index = std::nullopt);

 private:
  void render();
  Gtk::Widget& makeRow(int index, const ChainProxy& proxy);
  void close();

  Translate _translate;
  Toasts _toasts;
  ChainProxyModel _model;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  EntryListBody _body;
  LocaleTexts _texts{_translate};
};

}  // namespace client
