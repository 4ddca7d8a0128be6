/*
 * Draws the parts shared by order sheets and puts them on screen. OrderSheetFrame sets up the
 * containers of both steps once, and render() then shows one of them from the state in
 * OrderPaymentSteps: step 0 with the submit button, step 1 with the payment rows and the pay
 * button. OrderSheet lays the frame out so that its indicator and footer stay outside the
 * scrolling part. Button clicks and method taps go to the steps or to the sheet's model; the
 * change notice wired in bind() comes back through scheduleRender(), which redraws the whole sheet
 * when the main loop is idle.
 */
#include "client/screens/dash/purchase/order_sheet_frame.h"

#include <glibmm/main.h>
#include <gtkmm/image.h>

#include "client/components/pressable.h"
#include "client/components/text_wrap.h"
#include "client/controllers/purchase/plan_periods.h"
#include "platform/l10n/translations.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

const ui::Color kOrderGreen = ui::Color::fromArgb(0xFF22C55E);

std::string orderSheetStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".order-indicator { margin: " + s.px(4) + " 0 " + s.px(16) + " 0; }\n";
  // The radius is half the minimum size, so a one-character dot is a circle: 20 across, radius 10.
  css += ".order-step-dot { min-width: " + s.px(20) + "; min-height: " + s.px(20) + "; border-radius: " + s.px(10) +
         "; font-size: " + s.px(11) + "; font-weight: 700; color: white; background-color: " +
         c.outline.withAlpha(0.45).css() + "; }\n";
  css += ".order-step-dot.current { background-color: " + c.primary.css() + "; }\n";
  css += ".order-step-dot.done { background-color: " + kOrderGreen.css() + "; }\n";
  css += ".order-step-label { font-size: " + s.px(13) + "; color: " + c.outline.css() + "; }\n";
  css += ".order-step-label.current { color: " + c.primary.css() + "; font-weight: 700; }\n";
  css += ".order-step-label.done { color: " + kOrderGreen.css() + "; }\n";
  css += ".order-step-arrow { color: " + c.outline.css() + "; font-size: " + s.px(13) + "; }\n";
  css += ".order-title { font-size: " + s.px(20) + "; font-weight: 700; color: " + c.onSurface.css() +
         "; margin-bottom: " + s.px(12) + "; }\n";
  css += ".order-section { font-size: " + s.px(12) + "; font-weight: 600; letter-spacing: " + s.px(0.5) +
         "; color: " + c.onSurfaceVariant.css() + "; margin: " + s.px(14) + " 0 " + s.px(8) + " 0; }\n";
  css += ".order-row { margin: " + s.px(3) + " 0; }\n";
  css += ".order-row-label, .order-row-value { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".order-row-value.highlight { color: " + kOrderGreen.css() + "; }\n";
  css += ".order-row-value.bold { color: " + c.onSurface.css() + "; font-weight: 700; font-size: " + s.px(17) + "; }\n";
  css += ".order-row-label.bold { color: " + c.onSurface.css() + "; font-weight: 600; }\n";
  css += ".order-divider { min-height: " + s.px(0.5) + "; background-color: " + c.outlineVariant.css() + "; margin: " +
         s.px(10) + " 0; }\n";
  css += ".order-method { border-radius: " + s.px(12) + "; border: " + s.px(1) + " solid " +
         c.outlineVariant.withAlpha(0.7).css() + "; padding: " + s.px(9) + " " + s.px(12) + "; margin-bottom: " +
         s.px(6) + "; }\n";
  css += ".order-method.selected { border-color: " + c.primary.css() + "; background-color: " +
         c.primary.withAlpha(0.08).css() + "; }\n";
  css += ".order-method-name { font-size: " + s.px(14) + "; color: " + c.onSurface.css() + "; }\n";
  css += ".order-method.selected .order-method-name { color: " + c.primary.css() + "; font-weight: 600; }\n";
  css += ".order-method.selected image { color: " + c.primary.css() + "; }\n";
  css += ".order-method-fee { font-size: " + s.px(11) + "; color: " + c.onSurfaceVariant.css() + "; background-color: " +
         c.onSurfaceVariant.withAlpha(0.1).css() + "; border-radius: " + s.px(6) + "; padding: " + s.px(1) + " " +
         s.px(6) + "; }\n";
  css += ".order-radio { min-width: " + s.px(18) + "; min-height: " + s.px(18) + "; border-radius: " + s.px(9) +
         "; border: " + s.px(2) + " solid " + c.outline.css() + "; }\n";
  css += ".order-radio.on { border: " + s.px(5) + " solid " + c.primary.css() + "; min-width: " + s.px(8) +
         "; min-height: " + s.px(8) + "; }\n";
  css += ".order-muted { font-size: " + s.px(14) + "; color: " + c.onSurfaceVariant.css() + "; }\n";
  css += ".order-note { font-size: " + s.px(12) + "; color: " + c.outline.css() + "; margin-top: " + s.px(4) + "; }\n";
  css += ".order-footer { padding: " + s.px(4) + " " + s.px(20) + " " + s.px(16) + " " + s.px(20) + "; }\n";
  css += "button.order-button { min-height: " + s.px(48) + "; }\n";
  css += "button.order-button:disabled { opacity: 0.5; }\n";
  css += "button.order-button label { color: white; font-weight: 700; font-size: " + s.px(15) + "; }\n";
  css += ".order-button-spinner { color: white; }\n";
  return css;
}

Gtk::Label& orderSheetLabel(const std::string& text, const char* cssClass) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->get_style_context()->add_class(cssClass);
  l->set_xalign(0);
  return *l;
}

// Fills a button with a box holding its label and its spinner. The spinner opts out of show_all(),
// because the show_all() in OrderSheet's constructor would otherwise reveal it beside the label;
// showOrderButtonBusy() decides which of the two is seen.
void orderButtonFace(Gtk::Button& button, Gtk::Box& face, Gtk::Label& label, Gtk::Spinner& spinner) {
  button.get_style_context()->add_class("filled");
  button.get_style_context()->add_class("order-button");
  spinner.get_style_context()->add_class("order-button-spinner");
  spinner.set_no_show_all(true);
  face.set_halign(Gtk::ALIGN_CENTER);
  face.pack_start(label, Gtk::PACK_SHRINK);
  face.pack_start(spinner, Gtk::PACK_SHRINK);
  button.add(face);
}

// Exactly one of the two is visible, and the spinner is stopped whenever it is hidden, so it does
// not animate unseen.
void showOrderButtonBusy(Gtk::Label& label, Gtk::Spinner& spinner, bool busy) {
  label.set_visible(!busy);
  spinner.set_visible(busy);
  if (busy) {
    spinner.start();
  } else {
    spinner.stop();
  }
}

}  // namespace

Gtk::Box& makeCostRow(const CostRow& row) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  box->get_style_context()->add_class("order-row");
  auto& label = orderSheetLabel(row.label, "order-row-label");
  auto& value = orderSheetLabel(row.value, "order-row-value");
  if (row.highlight) value.get_style_context()->add_class("highlight");
  if (row.bold) {
    value.get_style_context()->add_class("bold");
    label.get_style_context()->add_class("bold");
  }
  // The label takes the spare width and wraps, so a long caption gives way to the value, which
  // keeps its natural width.
  label.set_hexpand(true);
  wrapText(label);
  box->pack_start(label, Gtk::PACK_EXPAND_WIDGET);
  box->pack_end(value, Gtk::PACK_SHRINK);
  return *box;
}

Gtk::Label& makeSectionLabel(TextSource text) {
  auto& label = orderSheetLabel("", "order-section");
  followLocale(label, std::move(text));
  return label;
}

Gtk::Box& makeThinDivider() {
  auto* line = Gtk::make_managed<Gtk::Box>();
  line->get_style_context()->add_class("order-divider");
  return *line;
}

// Packs only the two step boxes into the frame itself. The indicator and the footer are set up
// here but left without a parent, for OrderSheet to place. Until bind() sets the callbacks and
// makes the first redraw, the payment step and the pay button stay hidden.
OrderSheetFrame::OrderSheetFrame(Translate translate, std::shared_ptr<OrderPaymentSteps> steps,
                                 std::string firstStepLabelKey, std::string name)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _translate(std::move(translate)),
      _steps(std::move(steps)),
      _firstLabelKey(std::move(firstStepLabelKey)),
      _name(std::move(name)) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("order-sheet", orderSheetStyle);
    return true;
  }();
  (void)registered;
  _indicator.set_name(_name + "-steps");
  _indicator.get_style_context()->add_class("order-indicator");
  _indicator.set_spacing(8);
  _indicator.set_halign(Gtk::ALIGN_CENTER);
  _first.set_name(_name + "-first-step");
  pack_start(_first, Gtk::PACK_SHRINK);
  _payment.set_name(_name + "-payment-step");
  // Keeps an ancestor's show_all() from revealing the payment step next to the first one; render()
  // shows it when step 1 begins.
  _payment.set_no_show_all(true);
  pack_start(_payment, Gtk::PACK_SHRINK);

  _submit.set_name(_name + "-submit");
  followLocale(_submitLabel, _translate, "purchase.submit_order");
  orderButtonFace(_submit, _submitFace, _submitLabel, _submitSpinner);
  _submit.signal_clicked().connect([this] {
    // `onSubmit` is empty until bind() sets it. The `submitting` test drops clicks made while a
    // submission is already under way.
    if (onSubmit && !_steps->submitting) onSubmit();
  });
  _footer.get_style_context()->add_class("order-footer");
  _footer.pack_start(_submit, Gtk::PACK_SHRINK);
  _pay.set_name(_name + "-pay");
  orderButtonFace(_pay, _payFace, _payLabel, _paySpinner);
  _pay.set_no_show_all(true);
  // No state is tested here: render() disables this button when canPay() is false.
  _pay.signal_clicked().connect([this] { _steps->pay(); });
  _footer.pack_start(_pay, Gtk::PACK_SHRINK);
}

// `name` is copied rather than moved, since the base class and then the frame both need it.
OrderSheet::OrderSheet(std::string name, Translate translate, std::shared_ptr<OrderPaymentSteps> steps,
                       std::string firstStepLabelKey)
    : AppSheet<bool>(name, true), _frame(std::move(translate), std::move(steps), std::move(firstStepLabelKey), name) {
  _top.get_style_context()->add_class("app-sheet-top");
  // The handle is taken out of the scrolling wrapper so that it stays fixed above the step
  // indicator. The packing order gives the layout: top part, scrolling content, footer.
  _top.pack_start(wrapper().takeHandle(), Gtk::PACK_SHRINK);
  _top.pack_start(_frame.indicator(), Gtk::PACK_SHRINK);
  _outer.pack_start(_top, Gtk::PACK_SHRINK);
  _outer.pack_start(wrapper(), Gtk::PACK_EXPAND_WIDGET);
  _outer.pack_start(_frame.footer(), Gtk::PACK_SHRINK);
  wrapper().append(_frame);
  _outer.show_all();
  // Like the wrapper when it is the sheet's widget: the host's own handle gives way to ours.
  _hierarchy = _outer.signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    auto* parent = dynamic_cast<Gtk::Container*>(_outer.get_parent());
    if (!parent) return;
    for (auto* sibling : parent->get_children()) {
      if (sibling != &_outer && sibling->get_style_context()->has_class("sheet-handle")) {
        sibling->hide();
        // Hiding alone would not last: a later show_all() on the parent would bring the handle
        // back.
        sibling->set_no_show_all(true);
      }
    }
  });
}

namespace {

// `sheet` is taken by value, so the coroutine's own frame owns it until it is moved on to the
// host; a reference could dangle once the caller returns.
async::Task<void> presentIn(ui::OverlayHost* host, std::unique_ptr<OrderSheet> sheet) {
  co_await host->showSheet(std::move(sheet));
}

}  // namespace

void presentOrderSheet(ui::OverlayHost& host, PanelClient& panel, std::unique_ptr<OrderSheet> sheet, const char* what) {
  // The waiting task lives in the purchase flow's scope, not in that of the sheet's model, which
  // ends when the sheet closes.
  panel.purchases().scope().spawn(presentIn(&host, std::move(sheet)), what);
}

OrderSheetFrame::~OrderSheetFrame() = default;

void OrderSheetFrame::scheduleRender() {
  // Joins redraws: three changes in one event find the first idle call still pending and lead to
  // one redraw. Returning false removes the idle source, so the next change can queue a new one.
  if (_pendingRender.connected()) return;
  _pendingRender = Glib::signal_idle().connect([this] {
    if (renderAll) renderAll();
    return false;
  });
}

void OrderSheetFrame::render(bool submitEnabled) {
  renderIndicator();
  const bool paying = _steps->step == 1;
  _first.set_visible(!paying);
  _submit.set_visible(!paying);
  _payment.set_visible(paying);
  _pay.set_visible(paying);
  if (!paying) {
    // Run at each redraw of this step, so widgets the sheet has added to it since the last one
    // appear too.
    _first.show_all();
    showOrderButtonBusy(_submitLabel, _submitSpinner, _steps->submitting);
    _submitFace.show();
    _submit.set_sensitive(submitEnabled);
    return;
  }
  renderPaymentStep();
  // The amount is part of the button's text, so it is filled in again at each redraw, as after a
  // change of method or language.
  _payLabel.set_text(l10n::fill(_translate("purchase.pay_now"), {formatPriceCny(_steps->payAmount())}));
  showOrderButtonBusy(_payLabel, _paySpinner, _steps->paying);
  _payFace.show();
  _pay.set_sensitive(_steps->canPay());
}

void OrderSheetFrame::renderIndicator() {
  for (auto* child : _indicator.get_children()) delete child;
  auto chip = [this](const std::string& label, int index) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    box->set_spacing(6);
    // Compares the chip's index with the current step. At step 0 the chips read "1" (current) and
    // "2" (later); at step 1 the first turns into "✓" (done) and "2" becomes current. No rule in
    // the stylesheet above names "later", so such a chip keeps the base colours.
    const char* state = index == _steps->step ? "current" : index < _steps->step ? "done" : "later";
    auto* dot = Gtk::make_managed<Gtk::Label>(index < _steps->step ? "✓" : std::to_string(index + 1));
    dot->get_style_context()->add_class("order-step-dot");
    dot->get_style_context()->add_class(state);
    auto* text = Gtk::make_managed<Gtk::Label>(label);
    text->get_style_context()->add_class("order-step-label");
    text->get_style_context()->add_class(state);
    box->pack_start(*dot, Gtk::PACK_SHRINK);
    box->pack_start(*text, Gtk::PACK_SHRINK);
    return box;
  };
  _indicator.pack_start(*chip(_translate(_firstLabelKey), 0), Gtk::PACK_SHRINK);
  auto* arrow = Gtk::make_managed<Gtk::Label>("›");
  arrow->get_style_context()->add_class("order-step-arrow");
  _indicator.pack_start(*arrow, Gtk::PACK_SHRINK);
  _indicator.pack_start(*chip(_translate("purchase.order_info"), 1), Gtk::PACK_SHRINK);
  _indicator.show_all();
}

Gtk::Widget& OrderSheetFrame::methodRow(const PaymentData& method) {
  // Captures the id by value: `method` is a reference that need not live as long as the row.
  auto* tap = Gtk::make_managed<Pressable>([this, id = method.id] { _steps->selectMethod(id); });
  tap->set_name(_name + "-method-" + std::to_string(method.id));
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->set_spacing(10);
  row->get_style_context()->add_class("order-method");
  const bool selected = _steps->selectedMethodId == method.id;
  if (selected) row->get_style_context()->add_class("selected");
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("auth-smartcard-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  auto& name = orderSheetLabel(method.name, "order-method-name");
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  row->pack_start(name, Gtk::PACK_SHRINK);
  // Works out this method's own fee on the order total, selected or not, so the fees can be
  // compared before a choice. Below 1 fen no fee label is added.
  const int64_t fee = method.totalFee(_steps->orderTotal());
  if (fee >= 1) {
    auto& feeLabel = orderSheetLabel(l10n::fill(_translate("purchase.fee_amount"), {formatPriceCny(fee)}), "order-method-fee");
    feeLabel.set_valign(Gtk::ALIGN_CENTER);
    row->pack_start(feeLabel, Gtk::PACK_SHRINK);
  }
  auto* radio = Gtk::make_managed<Gtk::Box>();
  radio->get_style_context()->add_class("order-radio");
  if (selected) radio->get_style_context()->add_class("on");
  radio->set_valign(Gtk::ALIGN_CENTER);
  row->pack_end(*radio, Gtk::PACK_SHRINK);
  tap->add(*row);
  return *tap;
}

// Rebuilds the whole step: title, cost rows from the sheet, payment methods, divider, then the
// amount to pay. render() calls it only at step 1.
void OrderSheetFrame::renderPaymentStep() {
  for (auto* child : _payment.get_children()) delete child;
  auto& title = orderSheetLabel(_translate("purchase.confirm_pay_title"), "order-title");
  _payment.pack_start(title, Gtk::PACK_SHRINK);
  _payment.pack_start(makeSectionLabel(keyText(_translate, "purchase.cost_detail")), Gtk::PACK_SHRINK);
  if (openingRows) {
    for (const auto& row : openingRows()) _payment.pack_start(makeCostRow(row), Gtk::PACK_SHRINK);
  }
  _payment.pack_start(makeSectionLabel(keyText(_translate, "purchase.payment_method")), Gtk::PACK_SHRINK);
  // With no methods a muted line stands in for the list, and the totals below are still drawn.
  if (_steps->paymentMethods.empty()) {
    auto& none = orderSheetLabel(_translate("purchase.no_payment_method"), "order-muted");
    none.set_name(_name + "-no-method");
    _payment.pack_start(none, Gtk::PACK_SHRINK);
  } else {
    for (const auto& method : _steps->paymentMethods) _payment.pack_start(methodRow(method), Gtk::PACK_SHRINK);
  }
  _payment.pack_start(makeThinDivider(), Gtk::PACK_SHRINK);
  // The fee row above the total and the note below it depend on the same value and appear
  // together. A fee of 30 fen gives all three lines; a fee of 0 leaves only the total.
  const int64_t fee = _steps->feeAmount();
  if (fee > 0) _payment.pack_start(makeCostRow({_translate("purchase.fee"), formatPriceCny(fee)}), Gtk::PACK_SHRINK);
  auto& total = makeCostRow({_translate("purchase.actual_amount"), formatPriceCny(_steps->payAmount()), false, true});
  total.set_name(_name + "-actual-amount");
  _payment.pack_start(total, Gtk::PACK_SHRINK);
  if (fee > 0) {
    auto& note = orderSheetLabel(l10n::fill(_translate("purchase.includes_fee"), {formatPriceCny(fee)}), "order-note");
    _payment.pack_start(note, Gtk::PACK_SHRINK);
  }
  // The box itself is left out of show_all (it waits for the payment step), so its rows are
  // shown one by one.
  for (auto* child : _payment.get_children()) child->show_all();
}

}  // namespace client
