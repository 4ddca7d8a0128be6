#pragma once
#include <gtkmm/box.h>

#include "client/components/list_page_body.h"
#include "client/components/page_title_bar.h"
#include "client/controllers/settings/traffic_log_model.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

class PanelClient;

// The traffic history the panel keeps for the user: one card per record with its date, rate,
// upload and download, in a list with pull-to-refresh; a spinner while loading, the failure
// with a Retry in place.
class TrafficLogPage : public ui::Page {
 public:
  TrafficLogPage(PanelClient& panel, Translate translate);
  Gtk::Widget& widget() override { return _root; }
  TrafficLogModel& model() { return _model; }

 private:
  void render();
  Gtk::Widget& buildLogCard(const TrafficRecord& record);

  Translate _translate;
  TrafficLogModel _model;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  PageTitleBar _bar;
  ListPageBody _body;
  LocaleTexts _texts{_translate};
};

}  // namespace client
