/*
 * Hands out one shared, changeable set of limits, made on first use.
 */
#include "client/services/input_limits.h"

namespace client {

InputLimits& inputLimits() {
  static InputLimits limits;
  return limits;
}

}  // namespace client
