#include "client/services/heap_setup.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace client {

void setUpHeap() {
#if defined(__GLIBC__)
  // A node list is tens of thousands of small blocks, some twenty a record, made together and
  // freed together. glibc keeps freed small blocks on its fast lists and merges them only when
  // a large block is next asked for or freed: then it walks all of them at once, long out of
  // cache, and that sweep came to a quarter of the time of reading a subscription. Without the
  // fast lists a small block is merged as it is freed, next to blocks still in cache; the
  // per-size cache in front of them still serves the common case at once.
  mallopt(M_MXFAST, 0);
#endif
}

}  // namespace client
