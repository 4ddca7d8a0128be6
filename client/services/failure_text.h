#pragma once
// A failure or notice as a screen shows it in place: its text is made again each time it is
// read, so that it follows a change of language. The panel's own message stays as the panel
// wrote it; our fallback and the network texts are those of the language of the moment.
#include <exception>
#include <string>
#include <string_view>

#include "client/services/translate.h"

namespace client {

class PanelClient;

class FailureText {
 public:
  // A failure of one of `panel`'s requests; without a failure the text is the fallback's.
  FailureText(PanelClient& panel, std::exception_ptr failure, Translate translate, std::string fallbackKey);
  FailureText(Translate translate, std::string key);

  std::string text() const;
  friend bool operator==(const FailureText& shown, std::string_view text) { return shown.text() == text; }

 private:
  PanelClient* _panel = nullptr;
  std::exception_ptr _failure;
  Translate _translate;
  std::string _fallbackKey;
};

}  // namespace client
