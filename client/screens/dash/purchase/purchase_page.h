#pragma once
// The plans tab of the dashboard: one plan card per plan the panel sells, in the panel's order,
// with a filter between recurring plans and traffic packs when both are sold. A card's button
// opens the buy sheet. A spinner while the first load runs, the failure in place (pull to retry).
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include "client/components/plan_card.h"
#include "client/components/pull_to_refresh_list.h"
#include "client/controllers/purchase/purchase_page_model.h"
#include "client/screens/dash/dashboard_tab.h"
#include "client/screens/dash/purchase/buy_sheet_opener.h"
#include "client/services/translate.h"
#include "client/services/url_opener.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/scoped_connection.h"

namespace ui {
class Animation;
}

namespace client {

class PlanFilterSwitch;

class PurchasePage : public DashboardTab {
 public:
  // The plans' links go to `browser`.
  PurchasePage(PanelClient& panel, Translate translate, std::shared_ptr<BuySheetOpener> buySheet, UrlOpener* browser);
  ~PurchasePage() override;

  Gtk::Widget& widget() override { return _root; }
  void followScope(async::Scope& dashboard) override {
    _model.scope().follow(dashboard);
    _list.model().scope().follow(dashboard);
  }
  PurchasePageModel& model() { return _model; }
  PullToRefreshList& list() { return _list; }
  const std::vector<PlanCard*>& cards() const { return _cards; }
  PlanFilterSwitch& filter() { return *_filter; }

 private:
  void render();
  void onBuy(const PlanData& plan, const std::string& periodKey, std::int64_t priceFen);

  Translate _translate;
  std::shared_ptr<BuySheetOpener> _buySheet;
  UrlOpener* _browser;
  PurchasePageModel _model;
  Gtk::Stack _root;
  Gtk::Spinner _spinner;
  PullToRefreshList _list;
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _errorBox{Gtk::ORIENTATION_VERTICAL};
  Gtk::Image _errorIcon;
  Gtk::Label _error, _pullHint;
  Gtk::Box _content{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _title, _subtitle, _empty;
  std::unique_ptr<PlanFilterSwitch> _filter;
  Gtk::Box _cardBox{Gtk::ORIENTATION_VERTICAL};
  std::vector<PlanCard*> _cards;
  l10n::LocaleSubscription _localeSub;
};

// The two-segment switch between recurring plans (0) and traffic packs (1): the highlight in the
// primary colour slides to a new choice in 220 ms.
class PlanFilterSwitch : public Gtk::EventBox {
 public:
  PlanFilterSwitch(std::function<void(int)> onSelect);
  ~PlanFilterSwitch() override;

  void setLabels(std::string recurring, std::string packs);
  void setSelected(int index);
  int selected() const { return _selected; }
  void tap(int index);

 protected:
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  class Face;
  std::function<void(int)> _onSelect;
  std::array<std::string, 2> _labels;
  int _selected = 0;
  double _from = 0;
  std::unique_ptr<Face> _face;
  std::unique_ptr<ui::Animation> _slide;
  ui::ScopedConnection _tick;
};

std::unique_ptr<DashboardTab> makePurchasePage(PanelClient& panel, Translate translate,
                                               std::shared_ptr<BuySheetOpener> buySheet, UrlOpener* browser);

}  // namespace client
