/*
 * Shows the subscription in one of four forms, loading, error, no plan or plan, held as children
 * of one stack. The constructor builds all four and wires their buttons to the given actions; show
 * then fills in the one the model names and makes it the visible child. Nothing is fetched or
 * decided here: amounts, tones and which buttons appear come from the model, and taps go out
 * through the actions. What show keeps between calls besides the widgets is the badge's last tone
 * class, which it must take off before adding another.
 */
#include "client/screens/dash/home/subscribe_card.h"

#include <algorithm>

#include "client/components/text_wrap.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

const char* badgeClassFor(CardTone tone) {
  switch (tone) {
    case CardTone::green:
      return "tone-green";
    case CardTone::orange:
      return "tone-orange";
    case CardTone::error:
      return "tone-error";
    case CardTone::primary:
      // Primary leaves the switch and shares the return below it, which also serves as the
      // fallback for a value outside the enumeration.
      break;
  }
  return "tone-primary";
}

}  // namespace


// The used share on a faint track, filled from the left in a gradient of the usage colour.
class SubscribeCard::UsageBar : public ui::Painter {
 public:
  UsageBar() : ui::Painter(1, 7) { set_name("home-subscribe-bar"); }
  void set(double used, const ui::Color& colour, double height) {
    // A share above the whole, such as 1.2, fills the bar and goes no further; a negative one
    // leaves it empty.
    _used = std::clamp(used, 0.0, 1.0);
    _colour = colour;
    setLogicalSize(1, height);
    queue_draw();
  }
  double used() const { return _used; }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const bool dark = ui::Theme::instance().dark();
    // The radius is at most half the height: a bar 7 high gets 3.5, not 6.
    const double r = std::min(6.0, h / 2);
    ui::roundedRectPath(cr, 0, 0, w, h, r);
    if (dark) {
      cr->set_source_rgba(1, 1, 1, 0.08);
    } else {
      cr->set_source_rgba(0, 0, 0, 0.06);
    }
    cr->fill();
    const double fill = w * _used;
    // Nothing used leaves the bare track; going on would build a gradient of no length.
    if (fill <= 0) return;
    // A very short fill gets a smaller radius, since its corners would otherwise overlap: 4 wide
    // gives 2.
    ui::roundedRectPath(cr, 0, 0, fill, h, std::min(r, fill / 2));
    // The gradient spans the filled part, not the track, so its right end reaches the full colour
    // at any share.
    auto gradient = Cairo::LinearGradient::create(0, 0, fill, 0);
    gradient->add_color_stop_rgba(0, _colour.r, _colour.g, _colour.b, _colour.a * 0.7);
    gradient->add_color_stop_rgba(1, _colour.r, _colour.g, _colour.b, _colour.a);
    cr->set_source(gradient);
    cr->fill();
  }

 private:
  double _used = 0;
  ui::Color _colour;
};

SubscribeCard::SubscribeCard(SubscribeCardActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _actions(std::move(actions)), _bar(std::make_unique<UsageBar>()) {
  home_card::registerStyle();
  set_name("home-subscribe-card");
  _variants.set_name("home-subscribe-variants");
  _variants.set_hhomogeneous(true);
  // The forms share one width but not one height: the card is as tall as the visible form, and a
  // short error does not leave the plan's space empty.
  _variants.set_vhomogeneous(false);
  _variants.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);

  _spinner.set_name("home-subscribe-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  // The names given to the stack here and in the build methods are the ones show selects by; the
  // two must match.
  _variants.add(_spinner, "loading");
  buildError();
  buildNoPlan();
  buildPlan();

  _card.setChild(_variants);
  pack_start(_card, Gtk::PACK_EXPAND_WIDGET);
  // Shows the children before any form is chosen. The stack can select a child by name only if
  // that child is itself visible.
  show_all();
}

SubscribeCard::~SubscribeCard() = default;

void SubscribeCard::buildError() {
  _errorText.set_name("home-subscribe-error-text");
  _errorText.set_xalign(0);
  wrapText(_errorText);
  // The error wraps to a second line and then ends in an ellipsis, so a long message cannot
  // stretch the card.
  _errorText.set_lines(2);
  _errorText.set_ellipsize(Pango::ELLIPSIZE_END);
  _errorIcon.set_valign(Gtk::ALIGN_CENTER);
  _retry.set_valign(Gtk::ALIGN_CENTER);
  _retry.signal_clicked().connect([this] {
    // Actions may be left empty; a tap then does nothing. The other buttons check in the same way.
    if (_actions.retry) _actions.retry();
  });
  _error.pack_start(_errorIcon, Gtk::PACK_SHRINK);
  _error.pack_start(_errorText, Gtk::PACK_EXPAND_WIDGET);
  _error.pack_start(_retry, Gtk::PACK_SHRINK);
  _variants.add(_error, "error");
}

void SubscribeCard::buildNoPlan() {
  _noPlanTitle.set_name("home-subscribe-no-plan-title");
  _noPlanHint.set_name("home-subscribe-no-plan-hint");
  for (Gtk::Label* l : {&_noPlanTitle, &_noPlanHint}) {
    l->set_xalign(0);
    l->set_ellipsize(Pango::ELLIPSIZE_END);
    _noPlanTexts.pack_start(*l, Gtk::PACK_SHRINK);
  }
  _noPlanTexts.set_valign(Gtk::ALIGN_CENTER);
  _noPlanTexts.set_spacing(2);
  _rocket.set_valign(Gtk::ALIGN_CENTER);
  _noPlanHead.pack_start(_rocket, Gtk::PACK_SHRINK);
  _noPlanHead.pack_start(_noPlanTexts, Gtk::PACK_EXPAND_WIDGET);
  _buyNow.signal_clicked().connect([this] {
    if (_actions.buyNow) _actions.buyNow();
  });
  _purchased.signal_clicked().connect([this] {
    if (_actions.alreadyPurchased) _actions.alreadyPurchased();
  });
  _noPlanButtons.pack_start(_buyNow, Gtk::PACK_EXPAND_WIDGET);
  // The buy button takes the spare width, while the second one stays as wide as its text needs.
  _noPlanButtons.pack_start(_purchased, Gtk::PACK_SHRINK);
  _noPlan.pack_start(_noPlanHead, Gtk::PACK_SHRINK);
  _noPlan.pack_start(_noPlanButtons, Gtk::PACK_SHRINK);
  _variants.add(_noPlan, "noplan");
}

void SubscribeCard::buildPlan() {
  home_card::singleLine(_planName, "home-subscribe-plan-name");
  _refresh.set_name("home-subscribe-refresh");
  _refresh.setSpokenName(l10n::tr("common.refresh"));
  _refresh.set_valign(Gtk::ALIGN_CENTER);
  _refresh.setOnTap([this] {
    // The refresh icon runs the same action as the error form's retry button.
    if (_actions.retry) _actions.retry();
  });
  _badge.set_name("home-subscribe-badge");
  _badge.get_style_context()->add_class("home-sub-badge");
  _badge.set_valign(Gtk::ALIGN_CENTER);
  // The name gives way to the refresh icon and the badge, never the other way round.
  _titleRow.pack_start(_planName, Gtk::PACK_SHRINK);
  _titleRow.pack_start(_refresh, Gtk::PACK_SHRINK);
  _titleRow.pack_end(_badge, Gtk::PACK_SHRINK);

  home_card::singleLine(_traffic, "home-subscribe-traffic");
  _percent.set_name("home-subscribe-percent");
  _trafficIcon.set_valign(Gtk::ALIGN_CENTER);
  _trafficRow.pack_start(_trafficIcon, Gtk::PACK_SHRINK);
  _trafficRow.pack_start(_traffic, Gtk::PACK_EXPAND_WIDGET);
  _trafficRow.pack_end(_percent, Gtk::PACK_SHRINK);

  home_card::singleLine(_expiry, "home-subscribe-expiry");
  _expiryIcon.set_valign(Gtk::ALIGN_CENTER);
  _expiryRow.pack_start(_expiryIcon, Gtk::PACK_SHRINK);
  _expiryRow.pack_start(_expiry, Gtk::PACK_EXPAND_WIDGET);

  _buttons.set_name("home-subscribe-buttons");
  // Gives the two buttons equal widths when both are shown; one alone fills the row.
  _buttons.set_homogeneous(true);
  _reset.signal_clicked().connect([this] {
    if (_actions.resetTraffic) _actions.resetTraffic();
  });
  _renew.signal_clicked().connect([this] {
    if (_actions.renew) _actions.renew();
  });
  _buttons.pack_start(_reset, Gtk::PACK_EXPAND_WIDGET);
  _buttons.pack_start(_renew, Gtk::PACK_EXPAND_WIDGET);
  // Excluded from show_all, which the constructor calls at the end, so the buttons stay hidden
  // until show decides from the model.
  _reset.set_no_show_all(true);
  _renew.set_no_show_all(true);
  _buttons.set_no_show_all(true);

  _plan.pack_start(_titleRow, Gtk::PACK_SHRINK);
  _plan.pack_start(*_bar, Gtk::PACK_SHRINK);
  _plan.pack_start(_trafficRow, Gtk::PACK_SHRINK);
  _plan.pack_start(_expiryRow, Gtk::PACK_SHRINK);
  _plan.pack_start(_buttons, Gtk::PACK_SHRINK);
  _variants.add(_plan, "plan");
}

// Sets everything that depends on model, theme, language or scale, so it can be called again after
// a change in any of them. Just the form being shown is filled in; the others keep their old
// contents until they are chosen.
void SubscribeCard::show(const SubscribeCardModel& m, bool refreshing, bool checkingPurchase,
                         const Translate& translate, double s) {
  const ui::ColorScheme& scheme = ui::Theme::instance().scheme();
  const bool dark = scheme.dark();
  const ui::Color strong = dark ? ui::Color::fromArgb(0xFFFFFFFF) : ui::Color::fromArgb(0xFF1C1C1E);
  const ui::Color muted = home_card::secondaryText(scheme);
  // All four forms get the same margins whichever is shown, so the stack's common width is
  // measured alike for each.
  for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&_spinner, &_error, &_noPlan, &_plan}) {
    w->set_margin_start(home_card::px(14 * s));
    w->set_margin_end(home_card::px(14 * s));
    w->set_margin_top(home_card::px(14 * s));
    w->set_margin_bottom(home_card::px(14 * s));
  }

  using Variant = SubscribeCardModel::Variant;
  switch (m.variant) {
    case Variant::loading: {
      const int side = home_card::px(22 * s);
      _spinner.set_size_request(side, side);
      // The loading form starts the spinner and each of the other three stops it, so it does not
      // keep animating while hidden.
      _spinner.start();
      _variants.set_visible_child("loading");
      break;
    }
    case Variant::error:
      _spinner.stop();
      _error.set_spacing(home_card::px(10 * s));
      _errorIcon.set(IconShape::warning, scheme.error);
      _errorIcon.setSize(18 * s);
      _errorText.set_text(m.errorText);
      home_card::styleText(_errorText, 12 * s, Pango::WEIGHT_NORMAL, scheme.error);
      _retry.set(translate("common.retry"), 12 * s);
      _variants.set_visible_child("error");
      break;
    case Variant::noPlan:
      _spinner.stop();
      _noPlan.set_spacing(home_card::px(12 * s));
      _noPlanHead.set_spacing(home_card::px(12 * s));
      _rocket.set(scheme.primary, dark ? 0.15 : 0.08, 36 * s, 18 * s);
      _noPlanTitle.set_text(translate("home.no_subscription"));
      home_card::styleText(_noPlanTitle, 14 * s, Pango::WEIGHT_BOLD, strong);
      _noPlanHint.set_text(translate("home.buy_to_start"));
      home_card::styleText(_noPlanHint, 11 * s, Pango::WEIGHT_NORMAL, muted);
      _noPlanButtons.set_spacing(home_card::px(8 * s));
      _buyNow.set(translate("home.buy_now"), 12 * s);
      // The purchase check is passed to this button alone; buying stays as it was.
      _purchased.set(translate("home.already_purchased"), 12 * s, checkingPurchase);
      _variants.set_visible_child("noplan");
      break;
    case Variant::plan: {
      _spinner.stop();
      _plan.set_spacing(home_card::px(8 * s));
      _titleRow.set_spacing(home_card::px(6 * s));
      _planName.set_text(m.planName);
      home_card::styleText(_planName, 14 * s, Pango::WEIGHT_BOLD, strong);
      _refresh.set(refreshing, 14 * s, muted);
      const std::string badgeClass = badgeClassFor(m.badgeTone);
      // Classes add up on a style context: without removing the previous one, a badge that went
      // from green to orange would carry both. _badgeClass is empty before the first plan, when
      // there is nothing to remove.
      if (badgeClass != _badgeClass) {
        if (!_badgeClass.empty()) _badge.get_style_context()->remove_class(_badgeClass);
        _badge.get_style_context()->add_class(badgeClass);
        _badgeClass = badgeClass;
      }
      _badge.set_text(translate(m.badgeKey));
      home_card::styleText(_badge, 10 * s, Pango::WEIGHT_SEMIBOLD, home_card::toneColour(m.badgeTone, scheme));

      // The usage tone is separate from the badge's, and colours both the bar and the percentage
      // so that they agree.
      const ui::Color barColour = home_card::toneColour(m.usageTone, scheme);
      _bar->set(m.used, barColour, 7 * s);
      _trafficRow.set_spacing(home_card::px(6 * s));
      _trafficIcon.set(IconShape::dataUsage, muted);
      _trafficIcon.setSize(13 * s);
      _traffic.set_text(m.trafficLine);
      home_card::styleText(_traffic, 11 * s, Pango::WEIGHT_NORMAL, muted);
      _percent.set_text(m.percentText);
      home_card::styleText(_percent, 12 * s, Pango::WEIGHT_BOLD, barColour);

      _expiryRow.set_spacing(home_card::px(6 * s));
      _expiryIcon.set(IconShape::clock, muted);
      _expiryIcon.setSize(12 * s);
      _expiry.set_text(m.expiryLine);
      home_card::styleText(_expiry, 10 * s, Pango::WEIGHT_NORMAL, muted);

      // The row goes as a whole when neither button is wanted; otherwise the plan box would keep
      // its spacing around an empty row.
      _buttons.set_visible(m.showReset || m.showRenew);
      // The gap is needed just between two buttons.
      _buttons.set_spacing(m.showReset && m.showRenew ? home_card::px(8 * s) : 0);
      _buttons.set_margin_top(home_card::px(2 * s));
      _reset.set_visible(m.showReset);
      _renew.set_visible(m.showRenew);
      _reset.set(translate("home.reset_traffic"), 12 * s);
      _renew.set(translate("home.renew_plan"), 12 * s);
      _variants.set_visible_child("plan");
      break;
    }
  }
  // The refresh icon belongs to the plan form, so its busy state is cleared whenever another form
  // is shown, even if a refresh is under way.
  if (m.variant != Variant::plan) _refresh.set(false, 14 * s, muted);
}

}  // namespace client
