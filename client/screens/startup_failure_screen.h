#pragma once
#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "platform/async/task.h"
#include "platform/ui/page.h"

namespace client {

// The one page shown when start-up cannot get past the preference file and localisation: the
// error, and where the crash log is so that the user can send it to support. Its texts are
// fixed, not translated, and it uses the toolkit's own look, not the application theme.
class StartupFailureScreen : public ui::Page {
 public:
  using CrashLogPath = std::function<async::Task<std::optional<std::string>>()>;

  StartupFailureScreen(std::string error, CrashLogPath crashLogPath);
  ~StartupFailureScreen() override;

  Gtk::Widget& widget() override { return _frame; }

 private:
  static async::Task<void> askPath(StartupFailureScreen* self, CrashLogPath crashLogPath);
  void showPath(const std::string& path);

  // Paints the whole page: behind it is the launcher's black view, and no style sheet of ours.
  Gtk::EventBox _frame;
  Gtk::Box _root{Gtk::ORIENTATION_VERTICAL};
  Gtk::Image _icon;
  Gtk::Label _title, _error, _path;
};

}  // namespace client
