#include "client/components/code_input_row.h"

#include <algorithm>

namespace client {

CodeInputRow::CodeInputRow(const Translate& translate, Toasts toasts, Observable<int>& secondsLeft,
                           std::function<void()> onSend)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL),
      _secondsLeft(secondsLeft),
      _input("code", "", toasts,
             IosStyleInput::Options{false, IosStyleInput::Action::next, IosStyleInput::Keyboard::number, {}}),
      _texts(translate) {
  _texts.hint(_input.entry(), "auth.code_hint");
  set_spacing(10);
  _send.set_name("send-code");
  _send.get_style_context()->add_class("filled");
  _send.signal_clicked().connect([this, onSend = std::move(onSend)] {
    // A click that reaches the button while it counts down does nothing.
    if (!_send.is_sensitive() || !onSend) return;
    onSend();
  });
  pack_start(_input, Gtk::PACK_EXPAND_WIDGET);
  pack_start(_send, Gtk::PACK_SHRINK);
  _texts.add([this] { show(_secondsLeft.value()); });
  _secondsSub = secondsLeft.listen([this](int s) { show(s); });
  show_all();
}

void CodeInputRow::show(int secondsLeft) {
  // As wide as its widest text, so that the field beside it keeps its width while it counts.
  const std::string send = _texts.translate()("auth.send_code");
  _send.set_size_request(-1, -1);
  int widest = 0;
  for (const std::string& text : {send, std::string("88s")}) {
    _send.set_label(text);
    int minimum = 0, natural = 0;
    _send.get_preferred_width(minimum, natural);
    widest = std::max(widest, natural);
  }
  _send.set_size_request(widest, -1);
  if (secondsLeft < 1) {
    _send.set_label(send);
    _send.set_sensitive(true);
  } else {
    _send.set_label(std::to_string(secondsLeft) + "s");
    _send.set_sensitive(false);
  }
}

}  // namespace client
