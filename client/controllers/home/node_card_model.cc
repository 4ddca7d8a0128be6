#include "client/controllers/home/node_card_model.h"

#include "client/services/outside_text.h"

namespace client {

NodeCardModel NodeCardModel::from(const HomePageState& s, const Translate& translate) {
  NodeCardModel m;
  m.fetching = s.coreRunning && s.selectorNodes.empty();
  m.ready = s.coreRunning && !m.fetching;
  m.muted = !s.coreRunning;
  const std::string current = s.currentNode.value_or("");
  if (m.ready) {
    auto now = s.groupNows.find(current);
    if (now != s.groupNows.end() && now->second != current) m.shownMember = now->second;
  }

  if (m.fetching) {
    m.icon = Icon::spinner;
  } else if (!s.coreRunning) {
    m.icon = Icon::idleGlobe;
  } else {
    m.icon = Icon::flag;
    m.flagTag = current;
  }

  // Tags carry node names as the subscription wrote them: what shows must not be able to hide
  // or reorder text, or ring the terminal's bell on a copy.
  m.caption = m.shownMember ? forDisplay(current) : translate("home.node_line");

  if (m.shownMember) {
    m.mainLine = forDisplay(*m.shownMember);
    m.showsNode = true;
  } else if (s.subscribeData && !s.subscribeData->planId) {
    m.mainLine = translate("home.no_subscription");
  } else if (!s.coreRunning && s.loading) {
    m.mainLine = translate("home.starting");
  } else if (s.expectedNode && (m.fetching || (!s.coreRunning && s.statusText == translate("home.starting_engine")))) {
    // The node list says what the core will use: shown at once rather than after its start
    // and first selector read.
    m.mainLine = forDisplay(*s.expectedNode);
    m.showsNode = true;
  } else if (!s.coreRunning && (s.statusText.empty() || s.statusText == translate("home.ready"))) {
    m.mainLine = translate("home.preparing");
  } else if (!s.coreRunning) {
    m.mainLine = s.statusText;
  } else if (m.fetching) {
    m.mainLine = translate("home.fetching_nodes");
  } else if (!current.empty()) {
    m.mainLine = forDisplay(current);
    m.showsNode = true;
  } else {
    m.mainLine = translate("home.auto_select");
    m.showsNode = true;
  }

  if (m.ready) {
    auto delay = s.latencies.find(m.shownMember ? *m.shownMember : current);
    if (delay != s.latencies.end()) m.delay = delay->second;
    m.testing = s.latencyTesting;
  }
  return m;
}

}  // namespace client
