#pragma once
// The home page's subscription card on a phone-shaped page: a spinner while the first fetch
// runs, the failure with a retry, a call to buy for a user without a plan, or the plan with its
// badge, usage bar, traffic and expiry lines and the reset and renew buttons when they apply.
#include <functional>
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include "client/components/app_card.h"
#include "client/screens/dash/home/home_card_parts.h"
#include "client/services/translate.h"

namespace client {

struct SubscribeCardActions {
  std::function<void()> retry;  // also the refresh icon
  std::function<void()> buyNow;
  std::function<void()> alreadyPurchased;
  std::function<void()> resetTraffic;
  std::function<void()> renew;
};

class SubscribeCard : public Gtk::Box {
 public:
  explicit SubscribeCard(SubscribeCardActions actions);
  ~SubscribeCard() override;

  // `refreshing`: the refresh icon turns; `checkingPurchase`: the "already purchased" button
  // waits.
  void show(const SubscribeCardModel& model, bool refreshing, bool checkingPurchase, const Translate& translate,
            double scale);

  home_card::RefreshIcon& refreshIcon() { return _refresh; }

 private:
  class UsageBar;

  void buildError();
  void buildNoPlan();
  void buildPlan();

  SubscribeCardActions _actions;
  AppCard _card;
  Gtk::Stack _variants;

  Gtk::Spinner _spinner;

  Gtk::Box _error{Gtk::ORIENTATION_HORIZONTAL};
  LineIcon _errorIcon{IconShape::warning, 18};
  Gtk::Label _errorText;
  home_card::CardButton _retry{"home-subscribe-retry", home_card::CardButton::Look::tintPrimary};

  Gtk::Box _noPlan{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _noPlanHead{Gtk::ORIENTATION_HORIZONTAL};
  home_card::IconTile _rocket{IconShape::rocket, 36, 10};
  Gtk::Box _noPlanTexts{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _noPlanTitle, _noPlanHint;
  Gtk::Box _noPlanButtons{Gtk::ORIENTATION_HORIZONTAL};
  home_card::CardButton _buyNow{"home-subscribe-buy-now", home_card::CardButton::Look::filledPrimary};
  home_card::CardButton _purchased{"home-subscribe-already-purchased",
                                        home_card::CardButton::Look::tintPrimary};

  Gtk::Box _plan{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _titleRow{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _planName;
  home_card::RefreshIcon _refresh;
  Gtk::Label _badge;
  std::unique_ptr<UsageBar> _bar;
  Gtk::Box _trafficRow{Gtk::ORIENTATION_HORIZONTAL};
  LineIcon _trafficIcon{IconShape::dataUsage, 13};
  Gtk::Label _traffic, _percent;
  Gtk::Box _expiryRow{Gtk::ORIENTATION_HORIZONTAL};
  LineIcon _expiryIcon{IconShape::clock, 12};
  Gtk::Label _expiry;
  Gtk::Box _buttons{Gtk::ORIENTATION_HORIZONTAL};
  home_card::CardButton _reset{"home-subscribe-reset", home_card::CardButton::Look::tintOrange};
  home_card::CardButton _renew{"home-subscribe-renew", home_card::CardButton::Look::tintPrimary};
  std::string _badgeClass;
};

}  // namespace client
