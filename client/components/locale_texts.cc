#include "client/components/locale_texts.h"

#include "client/components/locale_text.h"

namespace client {

LocaleTexts::LocaleTexts(Translate translate) : _translate(std::move(translate)) {
  _localeChanged = l10n::onLocaleChanged([this] {
    // By index and by copy: a setter that renders may add texts of its own.
    for (std::size_t i = 0; i < _setters.size(); ++i) {
      const auto set = _setters[i];
      set();
    }
  });
}

LocaleTexts& LocaleTexts::heldBy(Gtk::Widget& owner, Translate translate) {
  auto* texts = new LocaleTexts(std::move(translate));
  // The handler goes when the owner is destroyed, and the texts with it, in the same turn of the
  // loop as the widgets they set: no switch can come between.
  g_signal_connect_data(
      owner.gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {}), texts,
      [](gpointer data, GClosure*) { delete static_cast<LocaleTexts*>(data); }, GConnectFlags(0));
  return *texts;
}

void LocaleTexts::add(std::string key, std::function<void(const std::string&)> set) {
  add([this, key = std::move(key), set = std::move(set)] { set(_translate(key)); });
}

void LocaleTexts::add(std::function<void()> set) {
  set();
  _setters.push_back(std::move(set));
}

// A single key's text is the widget's own to follow: it goes with the widget, whatever outlives it.
Gtk::Label& LocaleTexts::label(Gtk::Label& label, std::string key) {
  followLocale(label, _translate, key);
  return label;
}

void LocaleTexts::hint(Gtk::Entry& entry, std::string key) {
  followLocale(entry, _translate, key, TextSlot::placeholder);
}

}  // namespace client
