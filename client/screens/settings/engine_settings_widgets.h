#pragma once
// What the proxy settings page and the two list editors share on screen: their style sheet,
// the icons their logic names, small labelled rows, and the pending banner with its Apply.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

#include "client/components/scaled_icon.h"
#include "platform/async/task.h"
#include "platform/ui/color.h"

namespace client {

// Registers the shared style sheet once.
void useEngineSettingsStyle();

// The themed icon standing for an icon the settings logic names (Material names).
std::string themedIcon(const std::string& materialName);

// The colour that codes a routing action: direct green, block red, proxy the primary colour.
ui::Color actionColor(const std::string& action);

// A small label above a field or a card.
Gtk::Label& fieldLabel(const std::string& text, const std::string& styleClass = "es-field-label");
// Waits for a sheet whose answer the opener does not need.
async::Task<void> awaitSheet(async::Task<std::optional<bool>> sheet);

// Marks the button named `chosen` as selected and clears the mark from the others.
void markChosen(const std::vector<std::pair<std::string, Gtk::Button*>>& buttons, const std::string& chosen);

// A thin line between the rows of a card.
Gtk::Widget& rowDivider();

// A filled or outlined button whose label gives way to a small spinner while busy.
class BusyButton : public Gtk::Button {
 public:
  BusyButton(const std::string& name, const std::string& label, const std::string& styleClass);
  void setLabel(const std::string& label) { _label.set_text(label); }
  void setBusy(bool busy);

 private:
  Gtk::Stack _face;
  Gtk::Label _label;
  Gtk::Spinner _spinner;
};

// "Changes take effect after a restart" with Apply, shown while a change is pending.
class PendingBanner : public Gtk::Box {
 public:
  // `prefix` names the widgets ("routing" gives routing-banner and routing-apply).
  PendingBanner(const std::string& prefix, const std::string& text, const std::string& applyLabel,
                std::function<void()> onApply);
  void set(bool pending, bool applying);
  BusyButton& applyButton() { return _apply; }
  Gtk::Label& text() { return _text; }

 private:
  ScaledIcon _icon{"dialog-information-symbolic", 18};
  Gtk::Label _text;
  BusyButton _apply;
};

}  // namespace client
