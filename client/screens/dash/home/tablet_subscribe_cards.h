#pragma once
// The subscription column of the landscape tablet layout: a plan card, an expiry card with the
// days left and a traffic card with the used share as a ring, sharing the height 1 : 1 : 2; or a
// spinner, the failure to tap for a retry, or one card that invites a user without a plan to buy
// one. It has no renew or reset buttons; those live on the phone card.
#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/grid.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include "client/components/app_card.h"
#include "client/screens/dash/home/subscribe_card.h"
#include "client/screens/dash/home/home_card_parts.h"
#include "client/services/translate.h"

namespace client {

class TabletSubscribeCards : public Gtk::Stack {
 public:
  // Only `retry`, `buyNow` and `alreadyPurchased` are used.
  explicit TabletSubscribeCards(SubscribeCardActions actions);
  ~TabletSubscribeCards() override;

  void show(const SubscribeCardModel& model, bool refreshing, bool checkingPurchase, const Translate& translate,
            double scale);

  home_card::RefreshIcon& refreshIcon() { return _refresh; }

 private:
  class UsageRing;

  SubscribeCardActions _actions;

  Gtk::Spinner _spinner;
  Pressable _errorTap;
  Gtk::Label _errorText;

  AppCard _noPlanCard;
  Gtk::Box _noPlan{Gtk::ORIENTATION_VERTICAL};
  home_card::IconTile _rocket{IconShape::rocket, 40, 10};
  Gtk::Label _noPlanTitle, _noPlanHint;
  home_card::CardButton _buyNow{"home-tablet-buy-now", home_card::CardButton::Look::filledPrimary};
  home_card::CardButton _purchased{"home-tablet-already-purchased",
                                        home_card::CardButton::Look::tintPrimary};

  Gtk::Grid _cards;
  AppCard _planCard, _expiryCard, _trafficCard;
  Gtk::Box _planRow{Gtk::ORIENTATION_HORIZONTAL};
  home_card::IconTile _planTile{IconShape::premium, 40, 10};
  Gtk::Box _planTexts{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _planLabel, _planName;
  home_card::RefreshIcon _refresh;

  Gtk::Box _expiryRow{Gtk::ORIENTATION_HORIZONTAL};
  home_card::IconTile _expiryTile{IconShape::clock, 40, 10};
  Gtk::Box _expiryTexts{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _expiryLabel, _expiryLine, _resetLine;
  Gtk::Box _days{Gtk::ORIENTATION_VERTICAL};
  Gtk::Label _daysNumber, _daysUnit;

  Gtk::Box _traffic{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _trafficHead{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _trafficLabel, _trafficLine;
  std::unique_ptr<UsageRing> _ring;
};

}  // namespace client
