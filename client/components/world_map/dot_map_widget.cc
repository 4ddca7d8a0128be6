#include "client/components/world_map/dot_map_widget.h"

#include <array>
#include <cmath>

#include <cairomm/surface.h>

#include "client/components/world_map/world_map_painters.h"
#include "platform/ui/curves.h"
#include "platform/ui/painter.h"
#include "platform/ui/theme.h"

namespace client::world_map {

namespace {

ui::Color dotMapMarkerColor(bool active) {
  return active ? ui::Color::fromArgb(kActiveMarkerArgb) : ui::Theme::instance().scheme().primary;
}

}  // namespace

// The dots are drawn into a picture of the view's size and kept: a marker frame repaints the
// area below it too, and then only the picture is copied. The picture is made like the surface
// it is painted on, so on X it stays in the server: a picture in the program's memory would be
// copied to the server through shared memory on every frame of the marker's pulse, and both
// copies would stay resident.
class DotMapWidget::GridLayer : public ui::Painter {
 public:
  explicit GridLayer(DotMapWidget& map) : ui::Painter(1, 1), _map(map) {}
  int renders = 0;

 protected:
  struct Key {
    Camera camera;
    double verticalOffset = 0, width = 0, height = 0, scale = 0;
    bool dark = false;
    ui::Color color;
    bool operator==(const Key&) const = default;
  };

  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const ui::Theme& theme = ui::Theme::instance();
    const Key key{_map.currentCamera(), _map._inputs.verticalOffset, w, h, theme.scale(), theme.dark(),
                  theme.scheme().primary};
    // One picture for each kind of surface it is painted on (the window's, or an image when the
    // view is drawn off screen), so that drawing on both does not make the picture anew each time.
    const auto target = cr->get_target();
    Cached& cached = _cached[target->get_type() == Cairo::SURFACE_TYPE_IMAGE ? 1 : 0];
    if (!cached.picture || !cached.key || !(*cached.key == key) || cached.picture->get_type() != target->get_type()) {
      const int pw = std::max(1, int(std::ceil(w * key.scale))), ph = std::max(1, int(std::ceil(h * key.scale)));
      cached.picture = Cairo::Surface::create(target, Cairo::CONTENT_COLOR_ALPHA, pw, ph);
      auto image = Cairo::Context::create(cached.picture);
      image->scale(key.scale, key.scale);
      const DotProjection view{key.camera.latitude, key.camera.longitude, key.camera.zoom, key.verticalOffset, w, h};
      paintDotGrid(image, view, key.dark, key.color);
      cached.key = key;
      ++renders;
    }
    cr->save();
    cr->scale(1 / key.scale, 1 / key.scale);
    cr->set_source(cached.picture, 0, 0);
    cr->paint();
    cr->restore();
  }

 private:
  DotMapWidget& _map;
  struct Cached {
    Cairo::RefPtr<Cairo::Surface> picture;
    std::optional<Key> key;
  };
  std::array<Cached, 2> _cached;
};

class DotMapWidget::MarkerLayer : public ui::Painter {
 public:
  explicit MarkerLayer(DotMapWidget& map) : ui::Painter(1, 1), _map(map) {}

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) override {
    const MapInputs& in = _map._inputs;
    if (!in.hasLocation()) return;
    const Camera cam = _map.currentCamera();
    const Camera& goal = _map._camera.goal();
    const DotProjection view{cam.latitude, cam.longitude, cam.zoom, in.verticalOffset, w, h};
    paintDotMarker(cr, *this, view, LatLng{goal.latitude, goal.longitude}, ui::Theme::instance().dark(),
                   dotMapMarkerColor(in.active), _map._pulseCtrl.value(), in.label());
  }

 private:
  DotMapWidget& _map;
};

DotMapWidget::DotMapWidget(MapInputs inputs)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _inputs(std::move(inputs)),
      _pulseCtrl([this] { _marker->queue_draw(); }),
      _moveCtrl(std::chrono::milliseconds(1200)),
      _grid(std::make_unique<GridLayer>(*this)),
      _marker(std::make_unique<MarkerLayer>(*this)) {
  set_name("world-map-dots");
  _grid->set_name("world-map-dot-grid");
  _marker->set_name("world-map-dot-marker");
  _layers.add(*_grid);
  _layers.add_overlay(*_marker);
  _layers.set_overlay_pass_through(*_marker, true);
  pack_start(_layers, Gtk::PACK_EXPAND_WIDGET);
  _moveCtrl.setValue(1);
  _moveValue = _moveCtrl.signalValue().connect([this](double) {
    _grid->queue_draw();
    _marker->queue_draw();
  });
  _themeChanged = ui::Theme::instance().signalChanged().connect([this] {
    _grid->queue_draw();
    _marker->queue_draw();
  });
  _camera.updateTarget(_inputs, false, eased());
  _pulseCtrl.update(_inputs);
  show_all();
}

DotMapWidget::~DotMapWidget() {
  _moveCtrl.stop();
}

double DotMapWidget::eased() const {
  return _moveCtrl.value(ui::curves::easeInOutCubic);
}

Camera DotMapWidget::currentCamera() const {
  return _camera.current(eased());
}

int DotMapWidget::gridRenders() const {
  return _grid->renders;
}

void DotMapWidget::setInputs(MapInputs inputs) {
  const InputChange change = inputChange(_inputs, inputs);
  const bool redraw = !(inputs == _inputs);
  _inputs = std::move(inputs);
  if (change.moveCamera && _camera.updateTarget(_inputs, true, eased())) _moveCtrl.forward(0);
  if (change.updatePulse) _pulseCtrl.update(_inputs);
  if (redraw) {
    _grid->queue_draw();
    _marker->queue_draw();
  }
}



}  // namespace client::world_map
