#include "platform/ui/sheet.h"

namespace ui {

SheetBase::SheetBase(std::string name)
    : _name(std::move(name)), _scope(std::make_unique<async::Scope>()) {}

SheetBase::~SheetBase() = default;

// The scope stops before the opener hears of the close, so that nothing the sheet started
// answers after it: no toast, no reload of the page beneath.
void SheetBase::dismiss() {
  if (_closed) return;
  _closed = true;
  _scope->stop();
  if (_onClose) _onClose(std::nullopt);
}

void SheetBase::finishWith(std::any result) {
  if (_closed) return;
  _closed = true;
  _scope->stop();
  if (_onClose) _onClose(std::move(result));
}

}  // namespace ui
