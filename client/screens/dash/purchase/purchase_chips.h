#pragma once
// The choice chips of the buy and top-up sheets: a wrapping row of tappable chips, the chosen one
// filled with the primary colour.
#include <functional>
#include <string>

#include <gtkmm/flowbox.h>

#include "client/components/locale_text.h"

namespace client {

// Adds a chip of one or two lines (`sub` empty for one); gives its face, for setChipSelected.
Gtk::Widget& addChip(Gtk::FlowBox& row, const std::string& name, TextSource text, const std::string& sub,
                     std::function<void()> onTap);
void setChipSelected(Gtk::Widget& face, bool selected);
Gtk::FlowBox& makeChipRow();

}  // namespace client
