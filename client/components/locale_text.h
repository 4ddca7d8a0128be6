#pragma once
// Texts that follow the language: a widget's text is set now from its source and again after
// every change of locale, for as long as the widget lives. The binding belongs to the widget, so
// a screen needs no subscription of its own for the texts it sets; binding the same place of a
// widget again replaces its earlier source (a button whose text follows its state).
#include <functional>
#include <string>
#include <vector>

#include <gtkmm/widget.h>

#include "client/services/translate.h"

namespace client {

// Builds the text in the current language. It lives as long as the widget, so it holds values
// (a Translate, a key, amounts already formatted), never a screen or a model.
using TextSource = std::function<std::string()>;

// Where the text goes: a label's text or a button's label, an entry's placeholder, a tooltip.
enum class TextSlot { text, placeholder, tooltip };

void followLocale(Gtk::Widget& widget, TextSource source, TextSlot slot = TextSlot::text);
// The text of `key`.
void followLocale(Gtk::Widget& widget, const Translate& translate, const std::string& key,
                  TextSlot slot = TextSlot::text);

// The text of `key`, with `args` in place of its marks.
TextSource keyText(Translate translate, std::string key, std::vector<std::string> args = {});

// A new label managed by its container, its text following the language.
Gtk::Label& localeLabel(const Translate& translate, const std::string& key);

}  // namespace client
