#pragma once
// Pieces the home cards share (subscription cards, offline banner): the colours of the card tones,
// text sizing, the refresh icon that turns while the subscription is refetched, the small icon
// tile and the tinted buttons.
#include <functional>
#include <string>

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/spinner.h>

#include "client/components/line_icon.h"
#include "client/components/pressable.h"
#include "client/controllers/home/subscribe_card_model.h"
#include "platform/ui/animation.h"
#include "platform/ui/color_scheme.h"
#include "platform/ui/painter.h"

namespace client::home_card {

ui::Color toneColour(CardTone tone, const ui::ColorScheme& scheme);
// The secondary text colour of the cards.
ui::Color secondaryText(const ui::ColorScheme& scheme);

// Size in logical pixels (the interface scale applied here), weight, and colour of a label.
void styleText(Gtk::Label& label, double logicalSize, Pango::Weight weight, const ui::Color& colour);

// A start-aligned label of one line that shortens with an ellipsis, under a test name.
void singleLine(Gtk::Label& label, const std::string& name);

// Device pixels of a logical length at the interface scale.
int px(double logical);

// The refresh icon: a Pressable whose arrow turns, one turn per 700 ms, while set turning, and
// is back at rest when stopped.
class RefreshIcon : public Pressable {
 public:
  RefreshIcon();
  ~RefreshIcon() override;

  void set(bool turning, double size, const ui::Color& colour);
  bool turning() const { return _turn.running(); }
  // The turn so far, 0..1.
  double turn() const { return _turn.value(); }

 private:
  class Arrow;
  std::unique_ptr<Arrow> _arrow;
  ui::Animation _turn{std::chrono::milliseconds(700)};
  double _size = 14;
  ui::Color _colour;
  ui::ScopedConnection _tick;
};

// A rounded square in a faint tint of the icon's colour with the icon on it.
class IconTile : public ui::Painter {
 public:
  IconTile(IconShape shape, double side, double radius);
  void set(const ui::Color& colour, double tintAlpha, double side, double iconSize);

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  IconShape _shape;
  double _radius, _iconSize;
  ui::Color _colour;
  double _tintAlpha = 0.1;
};

// The cards' buttons: a label on a tint of one colour, or filled with it; a spinner can take the
// label's place while the button waits.
class CardButton : public Gtk::Button {
 public:
  enum class Look { tintPrimary, tintOrange, filledPrimary };

  CardButton(const std::string& name, Look look);
  void set(const std::string& text, double textSize, bool busy = false, Pango::Weight weight = Pango::WEIGHT_SEMIBOLD);
  // Device pixels around the label, for buttons sized by their layout's scale rather than the
  // style sheet's fixed height.
  void setInnerPadding(int across, int down);
  bool busy() const { return _spinner.get_visible(); }

 private:
  Gtk::Overlay _content;
  Gtk::Label _label;
  Gtk::Spinner _spinner;
};

// Registers the cards' style sheet once.
void registerStyle();

}  // namespace client::home_card
