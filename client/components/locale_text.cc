/*
 * Ties a text of a GTK widget to the current language. followLocale() sets the text at once, then
 * stores a heap-allocated binding on the widget's GObject, which builds and sets the text again on
 * each change of locale. keyText() makes the source for a translated key, and localeLabel() joins
 * the two for a new label.
 */
#include "client/components/locale_text.h"

#include <gtk/gtk.h>
#include <gtkmm/label.h>

#include "platform/l10n/l10n.h"
#include "platform/l10n/translations.h"

namespace client {
namespace {

// The callback behind `heard` holds a pointer to this binding, so the binding must stay at one
// address. `heard` is declared last so that it is destroyed before the source that the callback
// reads.
struct Binding {
  TextSource source;
  l10n::LocaleSubscription heard;
};

// A key for each slot lets one widget hold a text, a placeholder and a tooltip binding side by
// side; binding the tooltip again leaves the text's binding alone.
const char* slotKey(TextSlot slot) {
  switch (slot) {
    case TextSlot::text: break;
    case TextSlot::placeholder: return "client-locale-placeholder";
    case TextSlot::tooltip: return "client-locale-tooltip";
  }
  return "client-locale-text";
}

// On the C object: it outlives its C++ wrapper until the binding goes with it.
void apply(GtkWidget* widget, TextSlot slot, const std::string& text) {
  switch (slot) {
    case TextSlot::text:
      if (GTK_IS_LABEL(widget)) gtk_label_set_text(GTK_LABEL(widget), text.c_str());
      else if (GTK_IS_BUTTON(widget)) gtk_button_set_label(GTK_BUTTON(widget), text.c_str());
      else g_warning("no text to follow the language on a %s", G_OBJECT_TYPE_NAME(widget));
      return;
    case TextSlot::placeholder:
      if (GTK_IS_ENTRY(widget)) gtk_entry_set_placeholder_text(GTK_ENTRY(widget), text.c_str());
      else g_warning("no placeholder to follow the language on a %s", G_OBJECT_TYPE_NAME(widget));
      return;
    case TextSlot::tooltip:
      gtk_widget_set_tooltip_text(widget, text.c_str());
      return;
  }
}

}  // namespace

void followLocale(Gtk::Widget& widget, TextSource source, TextSlot slot) {
  GtkWidget* w = widget.gobj();
  apply(w, slot, source());
  auto* binding = new Binding{std::move(source), {}};
  binding->heard = l10n::onLocaleChanged([w, slot, binding] { apply(w, slot, binding->source()); });
  // Replacing the data drops the earlier binding of that place; finalising the widget drops this one.
  g_object_set_data_full(G_OBJECT(w), slotKey(slot), binding, [](gpointer p) { delete static_cast<Binding*>(p); });
}

void followLocale(Gtk::Widget& widget, const Translate& translate, const std::string& key, TextSlot slot) {
  followLocale(widget, keyText(translate, key), slot);
}

TextSource keyText(Translate translate, std::string key, std::vector<std::string> args) {
  // Without arguments the text skips fill(), so it is shown just as translated.
  if (args.empty()) return [translate = std::move(translate), key = std::move(key)] { return translate(key); };
  return [translate = std::move(translate), key = std::move(key), args = std::move(args)] {
    return l10n::fill(translate(key), args);
  };
}

Gtk::Label& localeLabel(const Translate& translate, const std::string& key) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  followLocale(*label, translate, key);
  return *label;
}

}  // namespace client
