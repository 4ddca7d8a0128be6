#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "launcher/gl_probe.h"
#include "launcher/my_application.h"

int main(int argc, char** argv) {
  if (gl_probe_requested()) return gl_probe_main(argc, argv);
  // Every thread that allocates gets an arena of its own by default, and an arena keeps the
  // pages of what its thread freed resident for good: the session-bus, font and library-loading
  // threads of the start left about 1 MB that way. All the program's work is on the main thread;
  // the others allocate little and seldom, so one shared arena costs them nothing worth
  // measuring. Set before the first thread starts, since a thread keeps the arena it began with.
#if defined(__GLIBC__)
  mallopt(M_ARENA_MAX, 1);
#endif
  g_autoptr(MyApplication) app = my_application_new();
  return g_application_run(G_APPLICATION(app), argc, argv);
}
