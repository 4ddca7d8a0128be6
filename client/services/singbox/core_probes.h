#pragma once
// Small probes the engine control uses around the core process: local ports, the cache-file
// lock, PID lists and the core's output lines.
#include <optional>
#include <string>
#include <vector>

namespace client::core_probes {

// A backslash before each of . * + ? ^ $ { } ( ) | [ ] and the backslash, for pgrep patterns.
std::string regexEscape(const std::string& text);

// PIDs from a command's output: one per line, trimmed, lines that are not whole numbers skipped.
std::vector<int> parsePids(const std::string& output);

// PIDs from `ps -o pid=,stat=` output without the processes that have ended already (state Z or
// X): a zombie holds no port or file, and no signal makes it go away; its parent reaps it.
std::vector<int> parseLivePids(const std::string& output);

// The last non-blank line after removing ANSI colour sequences and trimming, or none.
std::optional<std::string> lastLine(const std::string& text);

// Removes ANSI colour sequences (escape, "[", digits and semicolons, "m").
std::string stripAnsi(const std::string& text);

// True when a TCP listening socket can be bound on 127.0.0.1:port now; any failure is false.
bool isPortFree(int port);

// The first of port .. port+19 that isPortFree accepts, else port itself.
int findFreePort(int start);

// True when another open file holds a lock (shared or exclusive) on the file at path; false on
// any failure, a missing file included. Runs in-process: open, flock(LOCK_EX|LOCK_NB), close.
bool isCacheFileLocked(const std::string& path);

// PIDs (other than ours) whose <procRoot>/<pid>/fd holds a link to exactly path. A process that
// ends while it is looked at is skipped.
std::vector<int> procHoldersOf(const std::string& path, const std::string& procRoot = "/proc");

// The parent of a process, or 0 when it cannot be read.
int parentOf(int pid, const std::string& procRoot = "/proc");
// A process other than this one runs this very program (another copy of the client).
bool isAnotherCopyOfUs(int pid, const std::string& procRoot = "/proc");

}  // namespace client::core_probes
