#pragma once
// The segmented control of the routing mode: one segment per mode, a thumb that slides to the
// mode in force, and the tapped entry handed to the caller, who does the switching.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/drawingarea.h>

#include "client/components/fitted_text.h"
#include "client/controllers/components/mode_picker_rules.h"
#include "client/services/translate.h"
#include "platform/ui/animation.h"
#include "platform/ui/color_scheme.h"
#include "platform/ui/scoped_connection.h"

namespace client {

class ModePicker : public Gtk::DrawingArea {
 public:
  static constexpr std::chrono::milliseconds slide{220};
  // Runs with the tapped entry, the selected one included; the caller starts its own work.
  using OnChanged = std::function<void(const std::string& mode)>;

  explicit ModePicker(Translate translate);
  ~ModePicker() override;

  // Redraws with new inputs; a new selected index slides the thumb there.
  void set(std::optional<std::string> currentMode, bool isDark, std::vector<std::string> modeList, bool busy,
           OnChanged onChanged, const ui::ColorScheme& colorScheme);

  int selectedIndex() const { return _index; }
  const std::vector<std::string>& modeList() const { return _modes; }
  // The thumb's left edge now, in logical pixels from the track's left edge.
  double thumbOffset() const;
  // What a tap on segment i does (tests reach a segment without aiming the pointer).
  void tapSegment(int i);
  // Where a segment's label goes: long ones take a smaller size or a second line.
  static TextBox labelBox();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_release_event(GdkEventButton* event) override;
  void on_realize() override;

 private:
  void resize();

  Translate _translate;
  std::vector<std::string> _modes;
  std::optional<std::string> _current;
  bool _dark = false;
  bool _busy = false;
  OnChanged _onChanged;
  ui::ColorScheme _scheme;
  int _index = 0;
  bool _placed = false;
  double _fromOffset = 0, _toOffset = 0;
  ui::Animation _thumb{slide};
  ui::ScopedConnection _tick, _themeChanged;
};

// Makes the control for the given inputs (owned by the container it is put in).
ModePicker* buildModePicker(std::optional<std::string> currentMode, bool isDark, std::vector<std::string> modeList,
                            bool busy, ModePicker::OnChanged onChanged, const ui::ColorScheme& colorScheme,
                            Translate translate);

}  // namespace client
