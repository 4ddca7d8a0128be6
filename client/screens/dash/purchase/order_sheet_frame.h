#pragma once
// What the buy sheet and the top-up sheet share on screen: the two-step indicator, the sheet's
// own first step, the payment step (cost rows, payment methods with their fees, the amount to
// pay) and the button of the step in force. It draws what OrderPaymentSteps holds.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include "client/components/app_bottom_sheet.h"
#include "client/components/locale_text.h"
#include "client/controllers/purchase/order_payment.h"
#include "client/services/panel_client.h"
#include "client/services/translate.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/scoped_connection.h"

namespace client {

struct CostRow {
  std::string label;
  std::string value;
  bool highlight = false;  // green: deductions, discounts, bonuses
  bool bold = false;       // totals
};

// One cost row: the label at the start, the value at the end.
Gtk::Box& makeCostRow(const CostRow& row);
// The small caption above each group of a step.
Gtk::Label& makeSectionLabel(TextSource text);
// A thin divider line.
Gtk::Box& makeThinDivider();

class OrderSheetFrame : public Gtk::Box {
 public:
  // `name` prefixes the widget names ("buy" gives "buy-submit", "buy-pay", ...).
  OrderSheetFrame(Translate translate, std::shared_ptr<OrderPaymentSteps> steps, std::string firstStepLabelKey,
                  std::string name);
  ~OrderSheetFrame() override;

  // The sheet's first step goes in here.
  Gtk::Box& firstStep() { return _first; }
  // The first step's button.
  std::function<void()> onSubmit;
  // The rows that open the payment step, asked for at each redraw of it.
  std::function<std::vector<CostRow>()> openingRows;

  // Redraws from the steps; `submitEnabled` is the sheet's own rule for its button.
  void render(bool submitEnabled);
  // The whole sheet's redraw, run by scheduleRender once the current event is over: a tap may
  // rebuild the very row it came from.
  std::function<void()> renderAll;
  void scheduleRender();

  // The step indicator and the step's button, kept above and below the scrolling content by
  // OrderSheet.
  Gtk::Box& indicator() { return _indicator; }
  Gtk::Box& footer() { return _footer; }
  Gtk::Button& submitButton() { return _submit; }
  Gtk::Button& payButton() { return _pay; }
  Gtk::Box& paymentStep() { return _payment; }

 private:
  void renderIndicator();
  void renderPaymentStep();
  Gtk::Widget& methodRow(const PaymentData& method);

  Translate _translate;
  std::shared_ptr<OrderPaymentSteps> _steps;
  std::string _firstLabelKey;
  std::string _name;
  Gtk::Box _indicator{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box _first{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _payment{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _footer{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button _submit, _pay;
  Gtk::Label _submitLabel, _payLabel;
  Gtk::Spinner _submitSpinner, _paySpinner;
  Gtk::Box _submitFace{Gtk::ORIENTATION_HORIZONTAL}, _payFace{Gtk::ORIENTATION_HORIZONTAL};
  ui::ScopedConnection _pendingRender;
};

// A sheet on the frame: only the step's content scrolls; the handle and the step indicator
// stay in place above it, the button below it.
class OrderSheet : public AppSheet<bool> {
 public:
  OrderSheet(std::string name, Translate translate, std::shared_ptr<OrderPaymentSteps> steps,
             std::string firstStepLabelKey);
  Gtk::Widget& widget() override { return _outer; }

 protected:
  OrderSheetFrame& frame() { return _frame; }

  // Hands the frame to the sheet's model (its submit, its changes, the steps' close) and draws
  // once; a change of language draws it again. The sheet's constructor calls it last. `render` is the whole sheet's redraw and
  // `openingRows` the rows that open its payment step.
  template <class Model>
  void bind(std::shared_ptr<Model> model, std::function<void()> render,
            std::function<std::vector<CostRow>()> openingRows) {
    Model* m = model.get();
    _frame.onSubmit = [m] { m->submit(); };
    _frame.openingRows = std::move(openingRows);
    _frame.renderAll = render;
    // Its work (and the order steps' part of it) stops the moment the sheet closes, however
    // it goes; the requests already sent run on in the purchase flow's scope.
    own(m->scope());
    m->setOnChanged([this] { _frame.scheduleRender(); });
    m->steps->closeSheet = [this] { close(true); };
    _localeChanged = l10n::onLocaleChanged([this] {
      if (_frame.renderAll) _frame.renderAll();
    });
    render();
  }

 private:
  Gtk::Box _outer{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _top{Gtk::ORIENTATION_VERTICAL};
  OrderSheetFrame _frame;
  ui::ScopedConnection _hierarchy;
  l10n::LocaleSubscription _localeChanged;
};

// Shows the sheet; nothing waits for its answer.
void presentOrderSheet(ui::OverlayHost& host, PanelClient& panel, std::unique_ptr<OrderSheet> sheet, const char* what);

}  // namespace client
