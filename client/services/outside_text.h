#pragma once
// Texts that come from outside (node names, panel and core messages, subscription bodies) on
// their way into a log record or onto the screen.
#include <string>
#include <string_view>

namespace client {

// For a log record: control characters (C0 with line breaks and ESC, DEL, C1) and the
// bidirectional embedding, override and isolate characters written as escapes ("\n", "\x1b",
// "\u202e"), so that the text stays on its record's one line, cannot colour or move the
// terminal and cannot reorder the line around it. Everything else, invalid UTF-8 included,
// stays as it is.
std::string forLog(std::string_view text);

// For display: the same characters removed.
std::string forDisplay(std::string_view text);

}  // namespace client
