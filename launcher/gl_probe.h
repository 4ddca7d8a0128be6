#pragma once
// Whether OpenGL works on the display. A display without GLX is told apart at once, in this
// process and without loading any GL library. Anything more needs a GL context, and that is asked
// of a copy of this program in a process of its own: the GL libraries it loads, the driver's
// memory and threads and its start-up time (hundreds of milliseconds with a software driver) stay
// out of the program, which starts the probe once its window is on screen and takes the answer
// when it comes.
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <optional>
#include <string>

// Why OpenGL certainly cannot work on the display; none when only a probe can tell.
std::optional<std::string> gl_probe_display_lacks_gl(GdkDisplay* display);

// Starts the probe; null when it cannot be started.
GSubprocess* gl_probe_start(void);

// Calls `done` once the probe has ended: with ok false and the reason when OpenGL is unavailable
// or the probe failed. The probe may be null (it could not be started).
using GlProbeDone = void (*)(bool ok, const std::string& reason, gpointer data);
void gl_probe_wait_async(GSubprocess* probe, GlProbeDone done, gpointer data);

// True in the probe's own process, which then runs gl_probe_main() instead of the program.
bool gl_probe_requested(void);
int gl_probe_main(int argc, char** argv);
