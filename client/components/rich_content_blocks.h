#pragma once
// A plan description as a column of labels, one per block of RichContent::parse, every text
// escaped into Pango markup; nothing is fetched and links are shown as text.
#include <string>

#include <gtkmm/widget.h>

namespace client {

// A managed widget: the container it is packed into owns it.
Gtk::Widget& makeRichContentBlocks(const std::string& content);

}  // namespace client
