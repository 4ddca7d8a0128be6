#pragma once
// What the home page's node card shows, derived afresh from the home state at every redraw:
// the entry carrying the traffic through the selector, the member a group uses now, its delay,
// and what the page is doing while the core is not running yet.
#include <cstdint>
#include <optional>
#include <string>

#include "client/controllers/home/home_page_state.h"
#include "client/services/translate.h"

namespace client {

struct NodeCardModel {
  enum class Icon { spinner, idleGlobe, flag };

  // The core runs and its selector's members are not known yet.
  bool fetching = false;
  // The core runs and the members are known: the card takes taps and shows the bars.
  bool ready = false;
  // The member the chosen group uses now, when it differs from the group itself.
  std::optional<std::string> shownMember;
  Icon icon = Icon::idleGlobe;
  // For Icon::flag: the tag the flag stands for.
  std::string flagTag;
  std::string caption;
  std::string mainLine;
  // The core is not running: the main line and the icon are drawn muted.
  bool muted = true;
  // The main line names the entry in use (or the one the core will use), not what the page is
  // doing.
  bool showsNode = false;
  // For the bars (ready only).
  std::optional<std::int64_t> delay;
  bool testing = false;

  static NodeCardModel from(const HomePageState& state, const Translate& translate);
};

}  // namespace client
