#pragma once
// Whether OpenGL works on the display, asked of a copy of this program in a process of its own:
// the GL libraries it loads, the driver's memory and threads and its start-up time stay out of
// the program, which only waits for the answer when it chooses the renderer.
#include <gio/gio.h>

#include <string>

// Starts the probe; null when it cannot be started.
GSubprocess* gl_probe_start(void);

// Waits for the probe. False, with the reason, when OpenGL is unavailable or the probe failed.
bool gl_probe_finish(GSubprocess* probe, std::string* reason);

// True in the probe's own process, which then runs gl_probe_main() instead of the program.
bool gl_probe_requested(void);
int gl_probe_main(int argc, char** argv);
