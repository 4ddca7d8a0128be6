#pragma once
#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>

#include "client/components/ios_style_input.h"
#include "client/components/locale_texts.h"
#include "client/services/app_toast.h"
#include "client/services/observable.h"
#include "client/services/translate.h"

namespace client {

// The e-mail code field with its send button beside it, as high as the field. While a
// cooldown runs the button shows the seconds left ("59s") and is disabled.
class CodeInputRow : public Gtk::Box {
 public:
  CodeInputRow(const Translate& translate, Toasts toasts, Observable<int>& secondsLeft, std::function<void()> onSend);

  IosStyleInput& input() { return _input; }
  Gtk::Button& sendButton() { return _send; }

 private:
  void show(int secondsLeft);

  Observable<int>& _secondsLeft;
  IosStyleInput _input;
  Gtk::Button _send;
  Observable<int>::Subscription _secondsSub;
  LocaleTexts _texts;
};

}  // namespace client
