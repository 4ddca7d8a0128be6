#pragma once
// The demo panel's long-text mode: every text it sends the client (node and plan names, notices,
// messages, periods, rates, ticket subjects and bodies, error messages, invite codes) made
// kLongTextLength characters long with no space in it, Latin, CJK and emoji, so that a walk
// through the screens shows how each takes a text it cannot break at a word.
#include <cstddef>
#include <string>

#include "tools/demo-panel/panel_records.h"

namespace demo {

class PanelState;

inline constexpr std::size_t kLongTextLength = 200;

// The text with an unbroken run after it up to kLongTextLength characters; a text that long
// already is kept, so that lengthening twice changes nothing.
std::string lengthened(const std::string& text);

// The catalogue's texts that travel outside the JSON answers (node names in the subscription)
// or in a format of their own (plan and notice contents: markup, HTML or a feature list).
void lengthenDemoData(PanelState& state);

// The text members of an API answer, wherever they sit in it.
void lengthenAnswer(Json& body);

}  // namespace demo
