#pragma once
// One plan for sale: its name and traffic chip, its description, and one button with the price of
// its cheapest period, which buys that period. A plan with nothing on sale says it is free.
#include <cstdint>
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include "client/services/url_opener.h"
#include "client/components/app_card.h"
#include "client/components/pressable.h"
#include "client/models/plan_data.h"
#include "client/services/translate.h"

namespace client {

class PlanCard : public Gtk::Box {
 public:
  // The plan, the translated label of the period, its key and its price in fen.
  using OnBuy = std::function<void(const PlanData& plan, const std::string& label, const std::string& periodKey,
                                   std::int64_t priceFen)>;

  // The description's links go to `browser`.
  PlanCard(Translate translate, PlanData plan, OnBuy onBuy, UrlOpener* browser);

  const PlanData& plan() const { return _plan; }
  // The price button (inactive and hidden for a free plan), for tests.
  Pressable& buyButton() { return _buy; }
  const Gtk::Label& priceLabel() const { return _price; }
  // Whether a description is shown.
  bool hasDescription() const { return _description != nullptr; }

 private:
  Translate _translate;
  PlanData _plan;
  UrlOpener* _browser;
  OnBuy _onBuy;
  AppCard _card{16.0};
  Gtk::Box _column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _header{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _name, _traffic;
  Gtk::Widget* _description = nullptr;
  Gtk::Box _divider;
  Gtk::Label _free;
  Pressable _buy;
  Gtk::Box _buyFace;
  Gtk::Label _price;
};

}  // namespace client
