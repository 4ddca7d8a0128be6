// Painters (widgets derived from Gtk::Widget itself) owned by the C++ object of their container,
// the way the settings controls own their faces: whichever of the two goes first, the toolkit
// is left with nothing of the painter and says nothing.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/window.h>

#include "platform/ui/painter.h"
#include "support/gui/ui_testing.h"

namespace painter_test {
namespace {

class Swatch : public ui::Painter {
 public:
  Swatch() : ui::Painter(12, 12) {}

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override {
    cr->rectangle(0, 0, width, height);
    cr->fill();
  }
};

struct FaceOwner {
  std::unique_ptr<Swatch> face = std::make_unique<Swatch>();
};

// The container's own class first, so that the face goes before it, as a member would.
template <class Container>
class Owner : public Container, public FaceOwner {
 public:
  Owner() { Container::add(*face); }
};

struct OwnerCase {
  const char* container;
  std::function<std::unique_ptr<Gtk::Container>()> make;
};

const OwnerCase kOwnerCases[] = {
    {"event box", [] { return std::make_unique<Owner<Gtk::EventBox>>(); }},
    {"box", [] { return std::make_unique<Owner<Gtk::Box>>(); }},
};

// Each kind of owner shown in a window, then `end` run on it: the toolkit must say nothing.
void endEachShownOwner(const std::function<void(Gtk::Window&, std::unique_ptr<Gtk::Container>&)>& end) {
  for (const OwnerCase& c : kOwnerCases) {
    SCOPED_TRACE(c.container);
    Gtk::Window window;
    auto container = c.make();
    window.add(*container);
    window.show_all();
    ASSERT_TRUE(async::pumpUntil([&] { return window.get_mapped(); }));
    ui_testing::layout(window);
    ui_testing::ToolkitWarnings warnings;
    end(window, container);
    ui_testing::pumpPending();
    EXPECT_EQ(warnings.messages(), std::vector<std::string>{});
  }
}

TEST(PainterTeardown, APainterThatGoesLeavesItsContainer) {
  endEachShownOwner([](Gtk::Window&, std::unique_ptr<Gtk::Container>& container) {
    dynamic_cast<FaceOwner&>(*container).face.reset();
    EXPECT_TRUE(container->get_children().empty());
  });
}

TEST(PainterTeardown, AContainerEndsWithThePainterItOwnsInQuiet) {
  endEachShownOwner([](Gtk::Window& window, std::unique_ptr<Gtk::Container>& container) {
    container.reset();
    EXPECT_EQ(window.get_child(), nullptr);
  });
}

}  // namespace
}  // namespace painter_test
