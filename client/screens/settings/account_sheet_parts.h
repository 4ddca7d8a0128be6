#pragma once
// What the sheets of the invitation, ticket and session pages are made of: a bold title at the
// left, filled text fields, full-width buttons 48 high and the tinted commission-balance box.
// Every part is managed by the container it goes into; its texts follow the language.
#include <cstdint>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>

#include "client/components/locale_text.h"
#include "client/services/translate.h"

namespace client {

Gtk::Label& accountSheetTitle(const std::string& name, TextSource text);
Gtk::Label& accountSheetText(TextSource text);
// `cssClass`: "filled", "outlined" or "filled-error".
Gtk::Button& accountSheetButton(const std::string& name, TextSource label, const char* cssClass = "filled");
// The small label and the balance in money form, on a light tint of the primary colour.
Gtk::Box& commissionBalanceBox(const Translate& translate, int64_t balanceFen);

}  // namespace client
