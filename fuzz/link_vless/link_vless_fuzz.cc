/*
 * Puts the vless scheme before the fuzzer's bytes, so that no mutation can spoil the prefix.
 */
#include "fuzz/node_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  node_fuzz::linkTarget("vless://", data, size);
  return 0;
}
