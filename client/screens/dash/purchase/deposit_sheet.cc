/*
 * Builds the first step of the top-up sheet, an amount in whole yuan, on the shared order frame
 * and opens it over a window. A chip tap, typing and pasting all end as text in one entry. The
 * entry's change handler filters that text and hands it to the model, whose change notice
 * schedules a redraw of the chips, the cost row and the button. The frame draws the payment step
 * and comes back here for its opening rows.
 */
#include "client/screens/dash/purchase/deposit_sheet.h"

#include <gtkmm/flowbox.h>
#include <gtkmm/label.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/ios_style_input.h"
#include "client/controllers/purchase/deposit_sheet_model.h"
#include "client/controllers/purchase/plan_periods.h"
#include "client/screens/dash/purchase/order_sheet_frame.h"
#include "client/screens/dash/purchase/purchase_chips.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

std::string depositSheetStyle(const ui::StyleContext& s) {
  const auto& c = s.scheme;
  std::string css;
  css += ".deposit-title { font-size: " + s.px(20) + "; font-weight: 700; color: " + c.onSurface.css() + "; }\n";
  css += ".deposit-prefix { font-size: " + s.px(15) + "; font-weight: 600; color: " + c.onSurface.css() +
         "; margin-left: " + s.px(14) + "; }\n";
  css += ".deposit-range { font-size: " + s.px(12) + "; color: " + c.onSurfaceVariant.css() + "; margin-top: " +
         s.px(6) + "; }\n";
  return css;
}

class DepositSheet : public OrderSheet {
 public:
  // The base class gets its own copy of `translate` first; only then is the parameter moved into
  // the member.
  DepositSheet(Translate translate, Toasts toasts, std::shared_ptr<DepositSheetModel> model)
      : OrderSheet("deposit", translate, model->steps, "deposit.amount_step"),
        _translate(std::move(translate)),
        _model(std::move(model)),
        _frame(frame()),
        _amount("deposit-amount", "", toasts,
                IosStyleInput::Options{.keyboard = IosStyleInput::Keyboard::number}),
        _presets(makeChipRow()) {
    static const bool registered = [] {
      ui::Theme::instance().registerStyle("deposit-sheet", depositSheetStyle);
      return true;
    }();
    (void)registered;
    followLocale(_amount.entry(), _translate, "deposit.amount_hint", TextSlot::placeholder);
    Gtk::Box& first = _frame.firstStep();
    followLocale(_title, _translate, "deposit.title");
    _title.get_style_context()->add_class("deposit-title");
    _title.set_xalign(0);
    first.pack_start(_title, Gtk::PACK_SHRINK);
    first.pack_start(makeSectionLabel(keyText(_translate, "deposit.amount_label")), Gtk::PACK_SHRINK);
    _presets.set_name("deposit-presets");
    for (int64_t yuan : DepositSheetModel::presets) {
      // Chips are stored in the order of the presets, since render() pairs them by index.
      _chips.push_back(&addChip(_presets, "deposit-preset-" + std::to_string(yuan),
                                [yuan] { return "¥" + std::to_string(yuan); }, "",
                                [this, yuan] {
                                  // A tap only writes the entry. The amount reaches the model
                                  // through onTyped(), so a preset obeys the same rules as typed
                                  // text.
                                  _amount.setText(std::to_string(yuan));
                                  _amount.entry().set_position(-1);
                                }));
    }
    first.pack_start(_presets, Gtk::PACK_SHRINK);
    first.pack_start(makeSectionLabel(keyText(_translate, "deposit.custom_amount")), Gtk::PACK_SHRINK);
    _prefix.set_text("¥ ");
    _prefix.get_style_context()->add_class("deposit-prefix");
    _amount.pack_start(_prefix, Gtk::PACK_SHRINK);
    _amount.reorder_child(_prefix, 0);
    Gtk::Entry& entry = _amount.entry();
    // Before the entry's own handler, so that a refused character never reaches the text.
    entry.signal_insert_text().connect([this](const Glib::ustring& text, int* position) { onInsert(text, position); },
                                       false);
    entry.signal_changed().connect([this] { onTyped(); });
    first.pack_start(_amount, Gtk::PACK_SHRINK);
    followLocale(_range, _translate, "deposit.amount_range");
    _range.get_style_context()->add_class("deposit-range");
    _range.set_xalign(0);
    first.pack_start(_range, Gtk::PACK_SHRINK);
    first.pack_start(makeSectionLabel(keyText(_translate, "purchase.cost_detail")), Gtk::PACK_SHRINK);
    _cost.set_name("deposit-cost");
    first.pack_start(_cost, Gtk::PACK_SHRINK);

    // bind() draws once before it returns, so the chips and the cost box must exist by now.
    bind(_model, [this] { render(); }, [this] { return openingRows(); });
  }

 private:
  // Typing and pasting insert only what fits; the cursor stays put when nothing does.
  void onInsert(const Glib::ustring& text, int* position) {
    // The insert_text() below emits this signal again; the flag lets that inner insertion through
    // unfiltered.
    if (_inserting) return;
    Gtk::Entry& entry = _amount.entry();
    const std::string kept = DepositSheetModel::acceptedInsertion(_amount.text(), text.raw());
    if (kept == text.raw()) return;
    // Stopping the emission keeps the raw text out, then the accepted part goes in at the same
    // place. If the model keeps "12" of a pasted "1a2", only "12" is inserted. The position is
    // passed by reference, so it ends up after the new characters.
    g_signal_stop_emission_by_name(entry.gobj(), "insert-text");
    if (kept.empty()) return;
    _inserting = true;
    entry.insert_text(kept, static_cast<int>(kept.size()), *position);
    _inserting = false;
  }

  // Only digits stay, at most four, whatever set the text; the chips, cost and button follow
  // every change.
  void onTyped() {
    if (_filtering) return;
    const std::string typed = _amount.text();
    const std::string kept = DepositSheetModel::acceptedText(typed);
    if (kept != typed) {
      // setText() fires the change signal again. With the flag up the inner call returns at once,
      // so the model hears of one change, with the filtered text.
      _filtering = true;
      _amount.setText(kept);
      _amount.entry().set_position(-1);
      _filtering = false;
    }
    _model->setAmountText(kept);
  }

  std::vector<CostRow> openingRows() const {
    std::vector<CostRow> rows;
    const auto& order = _model->steps->order;
    rows.push_back({_translate("deposit.amount_label"), formatPriceCny(order ? order->totalAmount.value_or(0) : 0)});
    // An order without a positive bonus shows the amount alone. With one, two rows follow: the
    // bonus in green, then the sum received, taken from the order rather than added up here.
    if (order && order->bonus.value_or(0) > 0) {
      rows.push_back({_translate("deposit.bonus_amount"), additionText(*order->bonus), true});
      rows.push_back({_translate("deposit.actual_received"), formatPriceCny(order->getAmount.value_or(0)), false, true});
    }
    return rows;
  }

  void render() {
    const DepositSheetModel& m = *_model;
    // Compares amounts, not the last tap: a preset's figure typed by hand lights its chip, and an
    // amount that is no preset lights none.
    for (std::size_t i = 0; i < _chips.size(); ++i) setChipSelected(*_chips[i], m.amount() == DepositSheetModel::presets[i]);
    // get_children() returns a copy, so the children can be deleted during the loop; deleting a
    // widget also takes it out of the box.
    for (auto* child : _cost.get_children()) delete child;
    _cost.pack_start(makeCostRow({_translate("deposit.amount_label"), formatPriceCny(m.amountFen()), false, true}),
                     Gtk::PACK_SHRINK);
    _cost.show_all();
    _frame.render(m.canSubmit());
  }

  Translate _translate;
  std::shared_ptr<DepositSheetModel> _model;
  OrderSheetFrame& _frame;
  Gtk::Label _title, _prefix, _range;
  IosStyleInput _amount;
  Gtk::FlowBox& _presets;
  std::vector<Gtk::Widget*> _chips;
  Gtk::Box _cost{Gtk::ORIENTATION_VERTICAL};
  bool _filtering = false;
  bool _inserting = false;
};

}  // namespace

void showDepositSheet(Gtk::Widget& context, PanelClient& panel, UrlOpener* browser, Translate translate, Toasts toasts,
                      std::function<void()> onDone,
                      const std::function<void(std::shared_ptr<DepositSheetModel>)>& opened) {
  ui::OverlayHost* host = ui::OverlayHost::of(context);
  if (!host) return;
  auto model = std::make_shared<DepositSheetModel>(panel, translate, toasts, std::move(onDone), browser);
  auto sheet = std::make_unique<DepositSheet>(std::move(translate), toasts, model);
  // Runs after the sheet's first draw but before it is shown.
  if (opened) opened(model);
  presentOrderSheet(*host, panel, std::move(sheet), "top-up sheet");
}

}  // namespace client
