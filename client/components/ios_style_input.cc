#include "client/components/ios_style_input.h"

#include <vector>

#include <gdkmm/cursor.h>

#include "client/components/key_control.h"
#include "platform/l10n/l10n.h"
#include <gtkmm/container.h>

#include "platform/ui/theme.h"

namespace client {
namespace {

std::string inputStyle(const ui::StyleContext& s) {
  const std::string fill = s.scheme.dark() ? "rgba(255,255,255,0.07)" : "rgba(0,0,0,0.05)";
  std::string css;
  css += ".ios-input { min-height: " + s.px(48) + "; border-radius: " + s.px(10) +
         "; background-color: " + fill + "; padding: 0 " + s.px(14) + "; }\n";
  css += ".ios-input entry { background: none; border: none; box-shadow: none; outline: none; "
         "min-height: " + s.px(48) + "; padding: 0; font-size: " + s.px(15) + "; color: " +
         s.scheme.onSurface.css() + "; caret-color: " + s.scheme.primary.css() + "; }\n";
  // GTK's own hint (an empty field without the focus) takes this named colour, else a plain grey.
  css += "@define-color placeholder_text_color " + s.scheme.onSurfaceVariant.css() + ";\n";
  css += ".ios-input .input-eye { color: " + s.scheme.onSurfaceVariant.css() + "; padding-left: " +
         s.px(8) + "; }\n";
  return css;
}

void collectEntries(Gtk::Widget& widget, std::vector<Gtk::Entry*>& out) {
  if (auto* entry = dynamic_cast<Gtk::Entry*>(&widget)) {
    if (entry->is_visible() && entry->is_sensitive() && entry->get_can_focus()) out.push_back(entry);
    return;
  }
  if (auto* container = dynamic_cast<Gtk::Container*>(&widget)) {
    for (auto* child : container->get_children()) collectEntries(*child, out);
  }
}

Gtk::InputPurpose purposeOf(IosStyleInput::Keyboard keyboard) {
  switch (keyboard) {
    case IosStyleInput::Keyboard::email: return Gtk::INPUT_PURPOSE_EMAIL;
    case IosStyleInput::Keyboard::number: return Gtk::INPUT_PURPOSE_DIGITS;
    case IosStyleInput::Keyboard::visiblePassword: return Gtk::INPUT_PURPOSE_PASSWORD;
    case IosStyleInput::Keyboard::text: break;
  }
  return Gtk::INPUT_PURPOSE_FREE_FORM;
}

}  // namespace

void showHintWhileFocused(Gtk::Entry& entry) {
  entry.signal_draw().connect(
      [&entry](const Cairo::RefPtr<Cairo::Context>& cr) {
        if (!entry.has_focus() || entry.get_text_length() > 0) return false;
        const Glib::ustring hint = entry.get_placeholder_text();
        if (hint.empty()) return false;
        GdkRectangle area{};
        gtk_entry_get_text_area(entry.gobj(), &area);
        int x = 0, y = 0;
        entry.get_layout_offsets(x, y);
        auto layout = entry.create_pango_layout(hint);
        // The offsets place the empty text's line. GTK sets a line by its own ascent, and a hint
        // in a script of a taller font (a Chinese hint) sits higher than an empty line: placed
        // at the empty line's offsets it would drop by the difference.
        const auto lineTop = [](PangoLayout* l) {
          PangoRectangle logical{};
          pango_layout_line_get_extents(pango_layout_get_line_readonly(l, 0), nullptr, &logical);
          return logical;
        };
        const PangoRectangle empty = lineTop(entry.get_layout()->gobj()), shown = lineTop(layout->gobj());
        y += PANGO_PIXELS(shown.y - empty.y);
        if (PANGO_PIXELS(shown.height) > area.height) y = area.y + (area.height - PANGO_PIXELS(shown.height)) / 2;
        // The colour GTK gives its own hint when the field has no focus.
        const ui::Color muted = ui::Theme::instance().scheme().onSurfaceVariant;
        cr->save();
        cr->rectangle(area.x, area.y, area.width, area.height);
        cr->clip();
        cr->set_source_rgba(muted.r, muted.g, muted.b, muted.a);
        cr->move_to(x, y);
        layout->show_in_cairo_context(cr);
        cr->restore();
        return false;
      },
      true);
}

IosStyleInput::IosStyleInput(const std::string& name, const std::string& hint, Toasts toasts, Options options)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL), _options(std::move(options)), _toasts(toasts), _obscured(_options.obscure) {
  static const bool registered = [] {
    ui::Theme::instance().registerStyle("ios-input", inputStyle);
    return true;
  }();
  (void)registered;
  get_style_context()->add_class("ios-input");
  set_name(name + "-field");

  _entry.set_name(name);
  _entry.set_placeholder_text(hint);
  _entry.set_has_frame(false);
  _entry.set_hexpand(true);
  _entry.set_input_purpose(purposeOf(_options.keyboard));
  _entry.set_invisible_char(U'\u2022');
  _entry.signal_activate().connect([this] { onActivate(); });
  // GTK's entry cuts what does not fit without a word: a paste (or a value put in) that would
  // not fit is refused whole and the person told, so that no value is kept or stored cut.
  _entry.signal_insert_text().connect(
      [this](const Glib::ustring& text, int*) {
        if (_entry.get_text_length() + text.length() <= kMaxChars) return;
        g_signal_stop_emission_by_name(_entry.gobj(), "insert-text");
        _entry.error_bell();
        _toasts.error(l10n::tr("common.text_too_long", {std::to_string(kMaxChars)}));
      },
      false);
  showHintWhileFocused(_entry);
  // A screen reader says the hint, which is what the field asks for (it follows the language).
  _entry.signal_focus_in_event().connect(
      [this](GdkEventFocus*) {
        setAccessibleName(_entry, _entry.get_placeholder_text());
        return false;
      },
      false);
  setAccessibleName(_entry, hint);
  pack_start(_entry, Gtk::PACK_EXPAND_WIDGET);

  if (_options.obscure) {
    _eye.set_name(name + "-eye");
    _eye.set_visible_window(true);
    _eye.add_events(Gdk::BUTTON_PRESS_MASK);
    _eyeIcon.set_name(name + "-eye-icon");
    _eyeIcon.get_style_context()->add_class("input-eye");
    _eye.add(_eyeIcon);
    _eye.signal_button_press_event().connect([this](GdkEventButton* e) {
      // A quick second press also arrives as a double press: one toggle for each press.
      if (e->button != 1 || e->type != GDK_BUTTON_PRESS) return false;
      toggleObscured();
      return true;
    });
    makeKeyControl(_eye, {.activate = [this] { toggleObscured(); }});
    nameInLanguage(_eye, [this] { return l10n::tr(_obscured ? "common.show_password" : "common.hide_password"); });
    _eye.signal_realize().connect([this] {
      _eye.get_window()->set_cursor(Gdk::Cursor::create(get_display(), "pointer"));
    });
    pack_end(_eye, Gtk::PACK_SHRINK);
  }
  showObscured();
  show_all();
}

void IosStyleInput::toggleObscured() {
  _obscured = !_obscured;
  showObscured();
}

void IosStyleInput::showObscured() {
  _entry.set_visibility(!_obscured);
  if (_options.obscure) {
    _eyeIcon.set_from_icon_name(_obscured ? "view-conceal-symbolic" : "view-reveal-symbolic",
                                Gtk::ICON_SIZE_BUTTON);
    setAccessibleName(_eye, l10n::tr(_obscured ? "common.show_password" : "common.hide_password"));
  }
}

void IosStyleInput::onActivate() {
  if (_options.onSubmitted) {
    // The callback may take the form away: work on copies.
    auto submitted = _options.onSubmitted;
    submitted(_entry.get_text());
    return;
  }
  if (_options.action != Action::next) return;
  // The next text field of the window, in the order the form shows them.
  Gtk::Widget* top = get_toplevel();
  if (!top) return;
  std::vector<Gtk::Entry*> entries;
  collectEntries(*top, entries);
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    if (entries[i] == &_entry) {
      entries[i + 1]->grab_focus();
      return;
    }
  }
}

}  // namespace client
