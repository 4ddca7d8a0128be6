/*
 * Turns the state of the purchase model into widgets and passes taps back to it. Model changes and
 * language changes both end in render(), which sets the texts, chooses what is visible and builds
 * the plan cards anew, so no widget keeps plan state that must be patched. A tap on the filter
 * moves the switch and hands the tab to the model, while a card's button goes through onBuy() to
 * the shared sheet opener. The switch paints itself from three values: where the highlight
 * started, where it is going and how far the animation has run.
 */
#include "client/screens/dash/purchase/purchase_page.h"

#include <pangomm/layout.h>

#include "client/components/key_control.h"
#include "client/components/text_wrap.h"
#include "platform/ui/animation.h"
#include "platform/ui/curves.h"
#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string purchasePageStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".purchase-column { padding: " + s.px(16) + " " + s.px(16) + " " + s.px(110) + " " + s.px(16) + "; }\n";
  css += ".purchase-title { font-size: " + s.px(28) + "; font-weight: 700; color: " + c.onSurface.css() + "; }\n";
  css += ".purchase-subtitle { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() + "; margin: " +
         s.px(4) + " 0 " + s.px(18) + " 0; }\n";
  css += ".purchase-empty { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " +
         s.px(48) + "; }\n";
  css += ".purchase-error-box { margin: " + s.px(120) + " " + s.px(32) + " 0 " + s.px(32) + "; }\n";
  css += ".purchase-error-icon { color: " + c.error.css() + "; }\n";
  css += ".purchase-error { font-size: " + s.px(14) + "; color: " + c.error.css() + "; margin-top: " + s.px(12) + "; }\n";
  css += ".purchase-pull-hint { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " +
         s.px(8) + "; }\n";
  css += ".purchase-spinner { min-width: " + s.px(28) + "; min-height: " + s.px(28) + "; color: " + c.primary.css() +
         "; }\n";
  return css;
}

constexpr double kPlanFilterHeight = 38;

}  // namespace

// Being a nested class, it reads the switch's private fields at paint time and keeps no copy of
// them. The switch owns it, so the reference back stays valid for as long as the face lives.
class PlanFilterSwitch::Face : public ui::Painter {
 public:
  explicit Face(PlanFilterSwitch& owner) : ui::Painter(200, kPlanFilterHeight), _owner(owner) { set_hexpand(true); }

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override {
    const auto& scheme = ui::Theme::instance().scheme();
    const bool dark = scheme.dark();
    if (dark) cr->set_source_rgba(1, 1, 1, 0.06);
    else cr->set_source_rgba(0, 0, 0, 0.05);
    ui::roundedRectPath(cr, 0, 0, width, height, 10);
    cr->fill();
    // An inset of 3 on both sides leaves two equal halves: at width 206 each is 100, so the
    // highlight rests at x = 3 or x = 103.
    const double half = (width - 6) / 2;
    const double t = _owner._slide->value(ui::curves::easeOut);
    // Position in segments between start and goal: going from 0 to 1 with t = 0.25 gives 0.25,
    // which at width 206 draws the highlight at x = 28.
    const double pos = _owner._from + (_owner._selected - _owner._from) * t;
    const ui::Color& p = scheme.primary;
    cr->set_source_rgba(p.r, p.g, p.b, p.a);
    ui::roundedRectPath(cr, 3 + pos * half, 3, half, height - 6, 8);
    cr->fill();
    for (int i = 0; i < 2; ++i) {
      // Weight and text colour follow the choice itself, so they change at the first redraw while
      // the highlight is still on its way.
      const bool selected = i == _owner._selected;
      auto layout = create_pango_layout(_owner._labels[i]);
      Pango::FontDescription font = get_style_context()->get_font();
      font.set_absolute_size(13 * PANGO_SCALE);
      font.set_weight(selected ? Pango::WEIGHT_SEMIBOLD : Pango::WEIGHT_NORMAL);
      layout->set_font_description(font);
      // Centring and the ellipsis both work against this width; without one, Pango would lay the
      // text out at its natural length.
      layout->set_width(static_cast<int>(half * PANGO_SCALE));
      layout->set_alignment(Pango::ALIGN_CENTER);
      layout->set_ellipsize(Pango::ELLIPSIZE_END);
      int lw, lh;
      layout->get_pixel_size(lw, lh);
      const ui::Color text = selected ? ui::Color::fromArgb(0xFFFFFFFF) : scheme.onSurfaceVariant;
      cr->set_source_rgba(text.r, text.g, text.b, text.a);
      // The layout spans its whole half, so x is just the segment's left edge; only the height is
      // centred by hand, as with a text 20 high in 38, which starts at 9.
      cr->move_to(3 + i * half, (height - lh) / 2);
      layout->show_in_cairo_context(cr);
    }
  }

 private:
  PlanFilterSwitch& _owner;
};

PlanFilterSwitch::PlanFilterSwitch(std::function<void(int)> onSelect)
    : _onSelect(std::move(onSelect)), _slide(std::make_unique<ui::Animation>(std::chrono::milliseconds(220))) {
  _face = std::make_unique<Face>(*this);
  _face->show();
  add(*_face);
  set_name("purchase-filter");
  set_margin_bottom(16);
  get_style_context()->add_class("purchase-filter");
  add_events(Gdk::BUTTON_PRESS_MASK);
  // 1 is the resting value: the painted position then equals _selected and _from no longer counts.
  _slide->setValue(1);
  // The tick carries no position, it only asks for a redraw. _tick is declared after _slide and
  // _face, so it is destroyed before them and the callback cannot meet a deleted face.
  _tick = _slide->signalValue().connect([this](double) { _face->queue_draw(); });
}

PlanFilterSwitch::~PlanFilterSwitch() {
  // Out of the box before the face goes, or the toolkit is asked to remove a child it no longer holds.
  remove();
}

void PlanFilterSwitch::setLabels(std::string recurring, std::string packs) {
  _labels = {std::move(recurring), std::move(packs)};
  _face->queue_draw();
}

// Moves the highlight without calling _onSelect, so render() can set the model's tab here without
// a loop. `index` must be 0 or 1, as it is not checked. Choosing the current index returns early,
// which keeps a running slide from starting over whenever the page renders.
void PlanFilterSwitch::setSelected(int index) {
  if (index == _selected) return;
  const double t = _slide->value(ui::curves::easeOut);
  // Starts from where the highlight is now, so this must run before _selected changes. Reversed at
  // t = 0.6 on the way from 0 to 1, the new slide runs from 0.6 back to 0 without a jump.
  _from = _from + (_selected - _from) * t;
  _selected = index;
  _slide->forward(0.0);
  _face->queue_draw();
}

// The switch moves before the callback, so a render caused by the callback finds the index already
// set. Tapping the chosen segment again still calls back.
void PlanFilterSwitch::tap(int index) {
  setSelected(index);
  if (_onSelect) _onSelect(index);
}

bool PlanFilterSwitch::on_button_press_event(GdkEventButton* event) {
  // Returning false lets the presses of other buttons travel on to the parent widgets.
  if (event->button != 1) return false;
  tap(event->x < get_allocated_width() / 2.0 ? 0 : 1);
  return true;
}

// The initializers of the model and the list use the member _translate, because the parameter has
// already been moved from. _model is declared before _list, whose loader calls into it.
PurchasePage::PurchasePage(PanelClient& panel, Translate translate, std::shared_ptr<BuySheetOpener> buySheet,
                           UrlOpener* browser)
    : _translate(std::move(translate)),
      _buySheet(std::move(buySheet)),
      _browser(browser),
      _model(panel, _translate),
      _list(_translate, [this] { return _model.fetchPlans(); }),
      _filter(std::make_unique<PlanFilterSwitch>([this](int tab) { _model.setFilter(tab); })) {
  // The static makes the registration run once per process, however many pages are built.
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("purchase-page", purchasePageStyle);
    return true;
  }();
  (void)registered;
  _root.set_name("purchase-page");
  _root.get_style_context()->add_class("app-page");
  _spinner.set_name("purchase-loading");
  _spinner.get_style_context()->add_class("purchase-spinner");
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _root.add(_spinner, "loading");
  _list.set_name("purchase-list");
  // The list takes the focus for its scroll and refresh keys: a screen reader says the page.
  nameInLanguage(_list, [this] { return _translate("purchase.title"); });
  _root.add(_list, "list");

  _errorBox.set_name("purchase-error-view");
  _errorBox.get_style_context()->add_class("purchase-error-box");
  _errorIcon.set_from_icon_name("dialog-error-symbolic", Gtk::ICON_SIZE_DIALOG);
  _errorIcon.get_style_context()->add_class("purchase-error-icon");
  _error.set_name("purchase-error");
  _error.get_style_context()->add_class("purchase-error");
  wrapText(_error);
  _error.set_justify(Gtk::JUSTIFY_CENTER);
  _pullHint.get_style_context()->add_class("purchase-pull-hint");
  _errorBox.pack_start(_errorIcon, Gtk::PACK_SHRINK);
  _errorBox.pack_start(_error, Gtk::PACK_SHRINK);
  _errorBox.pack_start(_pullHint, Gtk::PACK_SHRINK);
  // Keeps the show_all() below from revealing the box before render() decides. show_all() then
  // skips the children too, which is why they are shown one by one here; those of _content are
  // shown in render().
  _errorBox.set_no_show_all(true);
  _errorIcon.show();
  _error.show();
  _pullHint.show();

  _title.set_name("purchase-title");
  _title.get_style_context()->add_class("purchase-title");
  _title.set_xalign(0);
  _subtitle.get_style_context()->add_class("purchase-subtitle");
  _subtitle.set_xalign(0);
  wrapText(_subtitle);
  _empty.set_name("purchase-empty");
  _empty.get_style_context()->add_class("purchase-empty");
  _empty.set_no_show_all(true);
  _filter->set_no_show_all(true);
  _content.pack_start(_title, Gtk::PACK_SHRINK);
  _content.pack_start(_subtitle, Gtk::PACK_SHRINK);
  _content.pack_start(*_filter, Gtk::PACK_SHRINK);
  _content.pack_start(_empty, Gtk::PACK_SHRINK);
  _cardBox.set_name("purchase-cards");
  _content.pack_start(_cardBox, Gtk::PACK_SHRINK);
  _content.set_no_show_all(true);
  _column.get_style_context()->add_class("purchase-column");
  _column.pack_start(_errorBox, Gtk::PACK_SHRINK);
  _column.pack_start(_content, Gtk::PACK_SHRINK);
  _list.content().pack_start(_column, Gtk::PACK_SHRINK);
  // Must come before render(): a Gtk::Stack switches only to a child that is itself visible.
  _root.show_all();
  _localeSub = l10n::onLocaleChanged([this] { render(); });
  // The handler is set before open(), so changes that open() brings about already reach render().
  // The render() between them draws the state before loading.
  _model.setOnChanged([this] { render(); });
  render();
  _model.open();
}

// Defined here rather than in the class, where PlanFilterSwitch is still incomplete and its
// unique_ptr could not delete it.
PurchasePage::~PurchasePage() = default;

// Without a sheet opener the button does nothing. The opener takes the price before the period
// key, the reverse of the order here.
void PurchasePage::onBuy(const PlanData& plan, const std::string& periodKey, std::int64_t priceFen) {
  if (_buySheet) _buySheet->showBuySheet(_root, plan, priceFen, periodKey, false);
}

// Safe to repeat in terms of state: everything shown is derived again from the model. The stack
// chooses between spinner and list, and inside the list the error box and the content exclude each
// other.
void PurchasePage::render() {
  const bool loading = _model.loading;
  _root.set_visible_child(loading ? "loading" : "list");
  if (loading) {
    _spinner.start();
  } else {
    _spinner.stop();
  }
  const bool failed = _model.error.has_value();
  _errorBox.set_visible(failed);
  _content.set_visible(!failed);
  _error.set_text(failed ? _model.error->text() : "");
  _pullHint.set_text(_translate("purchase.pull_retry"));
  _title.set_text(_translate("purchase.title"));
  _subtitle.set_text(_translate("purchase.subtitle"));
  _title.show();
  _subtitle.show();
  _cardBox.show();
  _filter->setLabels(_translate("purchase.recurring"), _translate("purchase.traffic_pack"));
  _filter->setSelected(_model.filterTab);
  _filter->set_visible(_model.hasBothTypes());
  _empty.set_text(_translate("purchase.no_plans"));
  // Looks at all the plans, not at those the filter lets through.
  _empty.set_visible(_model.plans.empty());
  // Deleting a card also takes it out of _cardBox. Pointers obtained through cards() are therefore
  // good only until the next render.
  for (auto* card : _cards) delete card;
  _cards.clear();
  // Comes after the deletion, so old cards are gone during a load and after a failure as well.
  if (loading || failed) return;
  for (const auto& plan : _model.shownPlans()) {
    // The box owns the managed card; _cards only points to it. The callback drops the card's
    // second argument and reorders the rest for onBuy().
    auto* card = Gtk::make_managed<PlanCard>(
        _translate, plan,
        [this](const PlanData& p, const std::string&, const std::string& key, std::int64_t price) { onBuy(p, key, price); },
        _browser);
    _cardBox.pack_start(*card, Gtk::PACK_SHRINK);
    _cards.push_back(card);
  }
}

std::unique_ptr<DashboardTab> makePurchasePage(PanelClient& panel, Translate translate,
                                               std::shared_ptr<BuySheetOpener> buySheet, UrlOpener* browser) {
  return std::make_unique<PurchasePage>(panel, std::move(translate), std::move(buySheet), browser);
}

}  // namespace client
