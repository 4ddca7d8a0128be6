#pragma once
// The core prints system errors in English whatever the user's locale; so do we, so that
// what the client reads from us does not depend on the locale either.
#include <cstring>
#include <string>

namespace standin {

inline std::string englishError(int err) {
  const char* text = strerrordesc_np(err);
  return text ? text : "error " + std::to_string(err);
}

}  // namespace standin
