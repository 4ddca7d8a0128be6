#pragma once
// Small POSIX file helpers for the services that must control exact file names and modes.
#include <string>
#include <string_view>

namespace client {

// Writes every byte to fd, retrying short writes; false on failure.
bool writeFully(int fd, std::string_view bytes);

// The whole file; throws std::runtime_error (naming the file, never its content) on failure.
std::string readWholeFile(const std::string& path);

}  // namespace client
