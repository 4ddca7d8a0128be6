// The hint of a text field stays while the field is empty, focused or not: sheets give their
// first field the focus as they open.
#include <gtest/gtest.h>

#include <cstdlib>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtkmm/button.h>
#include <gtkmm/clipboard.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/settings.h>

#include "client/components/ios_style_input.h"
#include "client/services/app_toast.h"
#include "client/services/toast_center.h"
#include "component_fixture.h"
#include "platform/l10n/l10n.h"
#include "platform/ui/theme.h"
#include "support/gui/real_input.h"
#include "support/gui/screenshot.h"

namespace input_hint_test {

using namespace std::chrono_literals;

namespace {

// What the screen shows of the field now.
int inkOnScreen(Gtk::Widget& field, const std::string& picture) {
  real_input::waitPainted(field);
  real_input::savePicture(field, picture);
  return test_gui::inkPixels(real_input::screenPicture(field).get());
}

class InputHint : public Components {
 protected:
  client::ToastCenter toastCenter;
  client::Toasts shown{toastCenter};
};

TEST_F(InputHint, AnEmptyFieldShowsItsHintWhileFocused) {
  // A caret that blinks would make two pictures of one state differ.
  Gtk::Settings::get_default()->property_gtk_cursor_blink() = false;
  using Options = client::IosStyleInput::Options;
  using Keyboard = client::IosStyleInput::Keyboard;
  const struct {
    const char* name;
    Options options;
  } cases[] = {
      {"plain", Options{}},
      {"hidden_text", Options{true}},
      {"number", Options{false, client::IosStyleInput::Action::done, Keyboard::number}},
  };
  for (const auto& c : cases) {
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button elsewhere("elsewhere");
    client::IosStyleInput field(std::string("field-") + c.name, "Gift card code", shown, c.options);
    column.pack_start(elsewhere, Gtk::PACK_SHRINK);
    column.pack_start(field, Gtk::PACK_SHRINK);
    put(column);
    // The pointer rests on the other control, so that no hover look differs between pictures.
    real_input::click(elsewhere, {}, real_input::Reach::asItIs);
    const int unfocused = inkOnScreen(field, screenshotPath(std::string("input_hint_unfocused_") + c.name));
    real_input::click(field.entry(), {}, real_input::Reach::asItIs);
    ASSERT_TRUE(field.entry().has_focus()) << c.name;
    real_input::hover(elsewhere);
    const int focused = inkOnScreen(field, screenshotPath(std::string("input_hint_focused_") + c.name));
    EXPECT_GT(unfocused, 100) << c.name << ": the hint when not focused";
    EXPECT_GE(focused, unfocused * 8 / 10) << c.name << ": the hint while focused";
    // Typed text takes the hint's place.
    real_input::typeText(field.entry(), "X", real_input::Reach::asItIs);
    EXPECT_EQ(field.text(), "X") << c.name;
    window->remove();
    box.remove(column);
  }
}

// Pixels at which two pictures of one size differ by more than a trace in a channel.
int differingPixels(GdkPixbuf* a, GdkPixbuf* b) {
  const int w = gdk_pixbuf_get_width(a), h = gdk_pixbuf_get_height(a);
  if (w != gdk_pixbuf_get_width(b) || h != gdk_pixbuf_get_height(b)) return w * h;
  const int na = gdk_pixbuf_get_n_channels(a), nb = gdk_pixbuf_get_n_channels(b);
  int count = 0;
  for (int y = 0; y < h; ++y) {
    const guchar* ra = gdk_pixbuf_get_pixels(a) + y * gdk_pixbuf_get_rowstride(a);
    const guchar* rb = gdk_pixbuf_get_pixels(b) + y * gdk_pixbuf_get_rowstride(b);
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        if (std::abs(int(ra[x * na + c]) - int(rb[x * nb + c])) > 16) {
          ++count;
          break;
        }
      }
    }
  }
  return count;
}

// The hint reads as a hint, focused or not: the same muted colour at the same place. Drawn in
// the text colour a few pixels lower it read as typed text.
TEST_F(InputHint, AFocusedEmptyFieldShowsItsHintAsItDoesUnfocused) {
  // The caret is no part of the hint.
  auto noCaret = Gtk::CssProvider::create();
  noCaret->load_from_data("entry { caret-color: transparent; }");
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), noCaret, GTK_STYLE_PROVIDER_PRIORITY_USER + 10);
  for (const auto& [dark, scale] : {std::pair{false, 1.0}, std::pair{true, 1.0}, std::pair{false, 1.3}}) {
    ui::Theme::instance().setDark(dark);
    ui::Theme::instance().setScale(scale);
    Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
    Gtk::Button elsewhere("elsewhere");
    // A Chinese hint: its font sets the line higher than an empty line of the entry's own.
    client::IosStyleInput field("hint-look", "请输入礼品卡卡密 Gift card code", shown);
    column.pack_start(elsewhere, Gtk::PACK_SHRINK);
    column.pack_start(field, Gtk::PACK_SHRINK);
    put(column);
    const std::string scheme = std::string(dark ? "dark" : "light") + (scale > 1 ? "_130" : "");
    real_input::click(elsewhere, {}, real_input::Reach::asItIs);
    inkOnScreen(field, screenshotPath("input_hint_look_unfocused_" + scheme));
    real_input::Picture unfocused = real_input::screenPicture(field);
    real_input::click(field.entry(), {}, real_input::Reach::asItIs);
    ASSERT_TRUE(field.entry().has_focus());
    real_input::hover(elsewhere);
    inkOnScreen(field, screenshotPath("input_hint_look_focused_" + scheme));
    real_input::Picture focused = real_input::screenPicture(field);
    EXPECT_EQ(differingPixels(unfocused.get(), focused.get()), 0) << scheme;
    window->remove();
    box.remove(column);
  }
  ui::Theme::instance().setDark(false);
  ui::Theme::instance().setScale(1.0);
  Gtk::StyleContext::remove_provider_for_screen(Gdk::Screen::get_default(), noCaret);
}

// GTK's entry cuts a paste to what it holds without a word: a rule's value pasted from a long
// list would be stored cut. A text that does not fit is refused whole, and the person told.
TEST_F(InputHint, APasteTooLongForTheFieldIsRefusedWholeAndThePersonIsTold) {
  using client::IosStyleInput;
  IosStyleInput field("paste-field", "Value", shown);
  put(field);
  field.setText("kept");
  auto& center = toastCenter;
  const auto errors = [&] {
    std::vector<std::string> out;
    for (const auto& t : center.toasts()) {
      if (t.kind == client::ToastKind::error && t.phase != client::ToastCenter::Phase::leaving) out.push_back(t.message);
    }
    return out;
  };
  const struct {
    const char* name;
    std::size_t pasted;
    std::size_t after;  // the field's length after the paste
  } cases[] = {
      {"one character too many", IosStyleInput::kMaxChars - 3, 4},
      {"far too many", IosStyleInput::kMaxChars + 20000, 4},
      {"exactly what the field holds", IosStyleInput::kMaxChars - 4, IosStyleInput::kMaxChars},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& t : center.toasts()) center.dismiss(t.id);
    field.setText("kept");
    Gtk::Clipboard::get()->set_text(std::string(c.pasted, 'a'));
    real_input::click(field.entry(), {}, real_input::Reach::asItIs);
    real_input::pressKey(field.entry(), GDK_KEY_End);
    real_input::pressKey(field.entry(), GDK_KEY_v, GDK_CONTROL_MASK);
    const bool refused = c.after == 4;
    if (refused) {
      ASSERT_TRUE(async::pumpUntil([&] { return !errors().empty(); }));
      EXPECT_EQ(errors(), std::vector<std::string>{
                              l10n::tr("common.text_too_long", {std::to_string(IosStyleInput::kMaxChars)})});
      EXPECT_EQ(field.text(), "kept");
    } else {
      ASSERT_TRUE(async::pumpUntil([&] { return field.entry().get_text_length() != 4; }));
      EXPECT_EQ(field.entry().get_text_length(), c.after);
      EXPECT_TRUE(errors().empty());
    }
  }
}

}  // namespace

}  // namespace input_hint_test
