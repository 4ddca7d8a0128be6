#pragma once
// Finds what a language switch left behind: texts on screen that still read as the old
// language's text of some key.
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/widget.h>

namespace ui_testing {

// The texts below `root` (labels, buttons, placeholders, tooltips) of shown widgets, pages and
// sheets under the top one included, each in full a text of `oldTag`'s translation file (its
// "{}" marks standing for any text) for a key whose text in `newTag`'s file differs. Each as
// "widget name: text". Texts that come from elsewhere (the panel's data, the user's input)
// match no key and are never reported.
std::vector<std::string> textsLeftInLanguage(Gtk::Widget& root, const std::string& oldTag, const std::string& newTag);

// Switches the client's language from English to Simplified Chinese and back, and after each
// switch, once `settle` has let the window catch up, finds what textsLeftInLanguage finds below
// `root`; each as "en → zh-CN: widget name: text". The client is in English again after it.
std::vector<std::string> textsLeftByRoundTrip(Gtk::Widget& root, const std::function<void()>& settle);

}  // namespace ui_testing
