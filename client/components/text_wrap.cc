/*
 * Sets two label properties together, as the break mode has no effect without line wrapping.
 */
#include "client/components/text_wrap.h"

namespace client {

void wrapText(Gtk::Label& label) {
  label.set_line_wrap(true);
  label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
}

}  // namespace client
