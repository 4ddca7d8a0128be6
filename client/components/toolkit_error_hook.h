#pragma once
// The toolkit's hook for exceptions that leave a signal handler (a click, a draw, a timeout
// run by the toolkit). Without it the toolkit aborts the process on the spot: no crash-log
// block, no engine shutdown, the desktop proxy left pointing at a core that is gone.
#include <functional>

namespace client {

// Records such an exception in the crash log with the toolkit's tag, then calls `cleanExit`,
// which is to end the program the way the window's close button does. Installed once.
void installToolkitErrorHook(std::function<void()> cleanExit);

}  // namespace client
