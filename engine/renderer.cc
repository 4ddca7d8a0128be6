/*
 * Reads the renderer choice afresh on each call; an unset, empty or differently cased value gives
 * "default".
 */
#include "engine/renderer.h"

#include <cstdlib>
#include <cstring>

namespace engine {

const char* rendererFromEnvironment() {
  const char* value = std::getenv(kRendererVariable);
  return value && std::strcmp(value, kSoftwareRenderer) == 0 ? kSoftwareRenderer : "default";
}

}  // namespace engine
