#include <malloc.h>

#include "launcher/gl_probe.h"
#include "launcher/my_application.h"

int main(int argc, char** argv) {
  // glibc gives a thread an arena of its own whenever those in use are busy (up to eight a
  // core), and an arena keeps its pages after its thread has gone: the toolkit's start-up
  // threads, the client's loader warm-up and its short-lived workers left over a megabyte
  // resident that nothing used again. Besides the main thread, this program's threads allocate
  // little and seldom at the same moment: two arenas serve them all. Set before the first
  // thread starts.
  mallopt(M_ARENA_MAX, 2);
  if (gl_probe_requested()) return gl_probe_main(argc, argv);
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
