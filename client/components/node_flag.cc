/*
 * Paints one small picture for a node: a bolt, a flag rendered from an SVG asset, or a globe.
 * NodeFlagRule::forTag() picks the kind from the tag at construction and again when set() changes
 * an input; the kind then decides both the widget's size and what paint() draws. Flag pictures are
 * loaded on first use and shared between widgets through a cache that lasts as long as the
 * program.
 */
#include "client/components/node_flag.h"

#include <map>
#include <memory>

#include <librsvg/rsvg.h>

#include "client/components/line_icon.h"
#include "client/services/app_logger.h"
#include "platform/assets/assets.h"
#include "platform/glib/handles.h"
#include "platform/ui/theme.h"

namespace client {
namespace {

// Each flag is read once; a missing or broken picture is logged once and drawn as nothing.
RsvgHandle* flagPicture(const std::string& asset) {
  static std::map<std::string, glib::Ref<RsvgHandle>> pictures;
  auto found = pictures.find(asset);
  if (found != pictures.end()) return found->second.get();
  glib::Ref<RsvgHandle> handle;
  if (auto bytes = assets::read(asset)) {
    GError* raw = nullptr;
    handle.reset(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes->data()), bytes->size(), &raw));
    if (glib::Error error{raw}) appLogger.w("[NodeFlag] unreadable picture " + asset + ": " + error->message);
  } else {
    appLogger.w("[NodeFlag] missing picture " + asset);
  }
  // A null handle is stored too, which is what keeps a failed picture from being read and logged
  // again. The map keeps ownership, so callers must not free the pointer.
  return pictures.emplace(asset, std::move(handle)).first->second.get();
}

double boxSide(const NodeFlagRule& rule, double size) {
  return rule.kind == NodeFlagRule::Kind::bolt ? size + NodeFlagRule::boltGrowth : size;
}

}  // namespace

NodeFlag::NodeFlag(std::string tag, double size, std::optional<ui::Color> color)
    : ui::Painter(1, 1), _tag(std::move(tag)), _size(size), _color(color), _rule(NodeFlagRule::forTag(_tag)) {
  set_name("node-flag");
  const double side = boxSide(_rule, _size);
  setLogicalSize(side, side);
}

void NodeFlag::set(std::string tag, double size, std::optional<ui::Color> color) {
  if (tag == _tag && size == _size && color == _color) return;
  _tag = std::move(tag);
  _size = size;
  _color = color;
  _rule = NodeFlagRule::forTag(_tag);
  const double side = boxSide(_rule, _size);
  setLogicalSize(side, side);
  // The side may come out the same as before, so a new tag or colour needs a redraw of its own.
  queue_draw();
}

bool NodeFlag::pictureLoaded() const {
  return _rule.kind == NodeFlagRule::Kind::flag && flagPicture(_rule.asset) != nullptr;
}

void NodeFlag::paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) {
  // The largest centred square: an area of 30 by 20 gives side 20 and centre (15, 10), so a flag's
  // viewport starts at (5, 0).
  const double side = std::min(width, height);
  const double cx = width / 2, cy = height / 2;
  switch (_rule.kind) {
    case NodeFlagRule::Kind::bolt:
      drawIcon(cr, IconShape::bolt, cx, cy, side, ui::Color::fromArgb(NodeFlagRule::boltColour));
      return;
    case NodeFlagRule::Kind::flag: {
      RsvgHandle* picture = flagPicture(_rule.asset);
      if (!picture) return;
      // Fitted inside the square without cropping.
      RsvgRectangle viewport{cx - side / 2, cy - side / 2, side, side};
      rsvg_handle_render_document(picture, cr->cobj(), &viewport, nullptr);
      return;
    }
    case NodeFlagRule::Kind::globe:
      // The scheme is looked up at each paint, so a globe without a colour of its own takes the
      // outline colour in force at that moment.
      drawIcon(cr, IconShape::globe, cx, cy, side, _color.value_or(ui::Theme::instance().scheme().outline));
      return;
  }
}

}  // namespace client
