#pragma once
#include <gtkmm/box.h>

#include "client/components/page_title_bar.h"
#include "client/controllers/settings/traffic_log_model.h"
#include "client/screens/settings/panel_list_body.h"
#include "client/services/translate.h"
#include "platform/ui/page.h"

namespace client {

// The traffic history the panel keeps for the user: one card per record with its date, rate,
// upload and download, in a list with pull-to-refresh; a spinner while loading, the failure
// with a Retry in place.
class TrafficLogPage : public PanelListPage {
 public:
  explicit TrafficLogPage(Translate translate);
  TrafficLogModel& model() { return _model; }

 private:
  void render() override;
  Gtk::Widget& buildLogCard(const TrafficRecord& record);

  TrafficLogModel _model;
};

}  // namespace client
