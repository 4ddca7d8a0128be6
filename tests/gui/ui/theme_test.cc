/*
 * Checks the theme at two levels: the style sheet and colour scheme as values, and the pixels that
 * real widgets end up with on screen. The widget tests float a control over the fixture's host,
 * show the window, change the shared theme and then measure the control or count pixels close to
 * the primary colour. The theme is one instance for the whole process, so tests that change scale,
 * brightness or seed set them again before they end. The last two tests need no window and work on
 * colours and numbers alone.
 */
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/switch.h>

#include "platform/ui/color_scheme.h"
#include "support/gui/real_input.h"
#include "window_fixture.h"

namespace {

using ThemeReload = WindowFixture;

int naturalHeight(Gtk::Widget& w) {
  int minimum = 0, natural = 0;
  w.get_preferred_height(minimum, natural);
  return minimum;
}

TEST_F(ThemeReload, ScaleChangeReloadsTheStyleSheetWithEveryLengthMultiplied) {
  auto& theme = ui::Theme::instance();
  Gtk::Button button("Retry");
  button.get_style_context()->add_class("filled");
  host->addFloating(button, [](const Gdk::Rectangle& h, Gtk::Widget&) { return h; });
  showWindow();

  // Fixes the starting scale before the load count is read, so a reload caused by this call is not
  // counted below.
  theme.setScale(1.0);
  int before = theme.loads();
  EXPECT_GE(naturalHeight(button), 48);
  EXPECT_LT(naturalHeight(button), 60);

  // Lengths grow by half: a minimum height of 48 becomes 72px and a radius of 12 becomes 18px. The
  // text is ready as soon as the call returns, but the button takes its new size while the loop
  // runs, hence the pumping.
  theme.setScale(1.5);
  EXPECT_EQ(theme.loads(), before + 1);
  std::string css = theme.css();
  EXPECT_NE(css.find("min-height: 72px"), std::string::npos);
  EXPECT_NE(css.find("border-radius: 18px"), std::string::npos);
  EXPECT_TRUE(async::pumpUntil([&] { return naturalHeight(button) >= 72; }));

  // Registered sheets join the generated text and follow the scale too.
  theme.registerStyle("probe", [](const ui::StyleContext& s) {
    // s.px applies the scale in force when the sheet is generated, so 10 comes out as 15px at 1.5.
    // Registering costs one more load, the second since the count was taken.
    return "#probe { margin: " + s.px(10) + "; }\n";
  });
  EXPECT_EQ(theme.loads(), before + 2);
  EXPECT_NE(theme.css().find("#probe { margin: 15px; }"), std::string::npos);

  theme.setScale(1.0);
  // The button lives on this test's stack while the host lasts until TearDown, so it has to leave
  // the host before it is destroyed.
  host->removeFloating(button);
}

// The pixels of the picture within a few steps of the colour.
int pixelsNear(GdkPixbuf* picture, const ui::Color& colour) {
  // Rows may be padded, so a row starts at y * stride, not at y * width * channels: ten RGB pixels
  // fill 30 bytes but can take 32.
  const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
  const guchar* data = gdk_pixbuf_get_pixels(picture);
  // Adding 0.5 before the cast rounds to the nearest step: 0.5 * 255 is 127.5 and gives 128.
  const int want[3] = {int(colour.r * 255 + 0.5), int(colour.g * 255 + 0.5), int(colour.b * 255 + 0.5)};
  int count = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(picture); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(picture); ++x) {
      const guchar* p = data + y * stride + x * channels;
      // All three channels must be within 6 steps, so a wanted 34 accepts 28 to 40. Alpha, if
      // present, is ignored.
      if (std::abs(p[0] - want[0]) <= 6 && std::abs(p[1] - want[1]) <= 6 && std::abs(p[2] - want[2]) <= 6) ++count;
    }
  }
  return count;
}

// A switch that is on and a selected text show the theme's primary colour, not the toolkit's
// stock blue.
TEST_F(ThemeReload, SwitchesAndSelectedTextTakeThePrimaryColour) {
  Gtk::Box column(Gtk::ORIENTATION_VERTICAL);
  Gtk::Switch toggle;
  toggle.set_active(true);
  // Keeps the switch at its own width; by default it would be stretched across the column.
  toggle.set_halign(Gtk::ALIGN_START);
  Gtk::Entry entry;
  entry.set_text("MMMMMMMMMMMM");
  column.pack_start(toggle, Gtk::PACK_SHRINK);
  column.pack_start(entry, Gtk::PACK_SHRINK);
  column.show_all();
  host->addFloating(column, [](const Gdk::Rectangle& h, Gtk::Widget&) { return Gdk::Rectangle(20, 20, h.get_width() - 40, 120); });
  showWindow();
  // Focus comes first, then the selection; -1 as the end means up to the last character.
  entry.grab_focus();
  entry.select_region(0, -1);
  real_input::waitPainted(entry);
  const ui::Color primary = ui::Theme::instance().scheme().primary;
  const real_input::Picture on = real_input::screenPicture(toggle);
  const real_input::Picture selected = real_input::screenPicture(entry);
  EXPECT_GT(pixelsNear(on.get(), primary), 100) << "the switch that is on";
  EXPECT_GT(pixelsNear(selected.get(), primary), 100) << "the selected text";
  host->removeFloating(column);
}

// A filled button that cannot be pressed (the e-mail code button counting down, a form busy)
// no longer shows the ready button's primary fill, in either scheme.
TEST_F(ThemeReload, ADisabledFilledButtonIsFaded) {
  Gtk::Button button("88s");
  button.get_style_context()->add_class("filled");
  button.show();
  // A fixed rectangle gives the pixel limits below a known area: 160 * 48 is 7680 pixels.
  host->addFloating(button, [](const Gdk::Rectangle&, Gtk::Widget&) { return Gdk::Rectangle(20, 20, 160, 48); });
  showWindow();
  for (bool dark : {false, true}) {
    ui::Theme::instance().setDark(dark);
    // Read again after setDark, because the scheme may differ between the two rounds.
    const ui::Color primary = ui::Theme::instance().scheme().primary;
    const auto take = [&] { return real_input::screenPicture(button); };
    button.set_sensitive(true);
    const real_input::Picture ready = real_input::stillPicture(take);
    button.set_sensitive(false);
    const real_input::Picture disabled = real_input::stillPicture(take);
    // Ready, more than half of the area (3840 pixels) must be primary; disabled, fewer than a
    // tenth (768) may be.
    EXPECT_GT(pixelsNear(ready.get(), primary), 160 * 48 / 2) << "dark " << dark;
    EXPECT_LT(pixelsNear(disabled.get(), primary), 160 * 48 / 10) << "dark " << dark;
  }
  ui::Theme::instance().setDark(false);
  host->removeFloating(button);
}

TEST_F(ThemeReload, DarkModeSwapsTheSchemeButKeepsTheSeedAsPrimary) {
  auto& theme = ui::Theme::instance();
  auto seed = ui::Color::fromArgb(0xFFEA8072);
  theme.setSeed(seed);
  theme.setDark(false);
  std::string light = theme.css();
  EXPECT_EQ(theme.scheme().primary.argb(), 0xFFEA8072u);
  theme.setDark(true);
  EXPECT_EQ(theme.scheme().primary.argb(), 0xFFEA8072u);
  EXPECT_NE(theme.css(), light);
  EXPECT_LT(theme.scheme().surface.luminance(), 0.05);
  theme.setDark(false);
  // Leaves a light theme with a set seed for the tests that follow in this process.
  theme.setSeed(ui::Color::fromArgb(0xFF22B83D));
}

TEST(ColorScheme, DerivedRolesReadOnTheirBackgrounds) {
  for (std::uint32_t seed : {0xFF22B83Du, 0xFFEA8072u, 0xFF1565C0u, 0xFFFFEB3Bu, 0xFF000000u}) {
    for (auto b : {ui::Brightness::light, ui::Brightness::dark}) {
      auto c = ui::ColorScheme::fromSeed(ui::Color::fromArgb(seed), b);
      // Names the seed and brightness in a failure message, since ten combinations run through the
      // same checks.
      SCOPED_TRACE(c.primary.css() + (c.dark() ? " dark" : " light"));
      EXPECT_EQ(c.primary.argb(), seed);
      auto contrast = [](const ui::Color& x, const ui::Color& y) {
        double a = x.luminance(), bb = y.luminance();
        // The WCAG contrast ratio: 1 for equal colours, 21 for black on white. Taking max and min
        // makes the order of the arguments irrelevant.
        return (std::max(a, bb) + 0.05) / (std::min(a, bb) + 0.05);
      };
      EXPECT_GE(contrast(c.onSurface, c.surface), 7.0);
      EXPECT_GE(contrast(c.onSurfaceVariant, c.surface), 4.5);
      // The lowest bar of the five: primary has to equal the seed exactly, so contrast can come
      // from onPrimary alone.
      EXPECT_GE(contrast(c.onPrimary, c.primary), 2.5);
      EXPECT_GE(contrast(c.onPrimaryContainer, c.primaryContainer), 4.5);
      EXPECT_GE(contrast(c.onError, c.error), 4.5);
    }
  }
}

TEST(ColorText, CssIsIndependentOfTheLocale) {
  EXPECT_EQ(ui::Color::fromHex("#22B83D").css(), "#22b83d");
  // The top byte is alpha: 0x80 is 128, and 128 / 255 rounds to 0.502. CSS needs a point there,
  // even where the locale writes a comma.
  EXPECT_EQ(ui::Color::fromArgb(0x80000000).css(), "rgba(0,0,0,0.502)");
  EXPECT_EQ(ui::formatNumber(15.6), "15.6");
  EXPECT_THROW(ui::Color::fromHex("#12"), std::invalid_argument);
}

}  // namespace
