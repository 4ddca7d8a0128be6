#pragma once
// What stands in front of a node or group tag: the bolt of the automatic group, the flag of a
// region group, or a globe.
#include <optional>
#include <string>

#include "client/controllers/components/node_flag_rule.h"
#include "platform/ui/color.h"
#include "platform/ui/painter.h"

namespace client {

class NodeFlag : public ui::Painter {
 public:
  // Without a colour the globe takes the scheme's outline colour.
  explicit NodeFlag(std::string tag = {}, double size = 20, std::optional<ui::Color> color = std::nullopt);

  void set(std::string tag, double size, std::optional<ui::Color> color = std::nullopt);
  const NodeFlagRule& rule() const { return _rule; }
  // The flag picture could be read and drawn (flags only).
  bool pictureLoaded() const;

 protected:
  void paint(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height) override;

 private:
  std::string _tag;
  double _size;
  std::optional<ui::Color> _color;
  NodeFlagRule _rule;
};

}  // namespace client
