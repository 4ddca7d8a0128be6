#pragma once
// The enhanced mode's privileged copy of the core program. The capabilities that the TUN
// interface needs are never set on the program in the user's folder, which the user and every
// program the user runs can replace between our check and the grant: one authorised step copies
// the core into a folder only root can write, checks the copy's digest there against the
// bundled core's, and sets the capabilities on that copy. The enhanced mode runs the copy; taking
// the grant back deletes it, so the copy exists exactly while a grant is standing.
#include <string>

#include "platform/async/task.h"
#include "platform/process/process.h"

namespace client::tun_grant {

// The root-owned folder of the copy as the deployment has it: enhanced_mode.privileged_dir, else
// /var/lib/<application id>. The steps below act on the folder they are given.
std::string privilegedDir();
// The privileged copy's path inside `dir`.
std::string privilegedCore(const std::string& dir);
// Whether a grant is still standing: the copy is there.
bool standing(const std::string& dir);

// The one authorised step: copy `source` into `dir`, check the copy against `digest` (SHA-256,
// lower-case hex), set the capabilities on the copy and put it in place. The prompt's outcome as
// it came.
async::Task<proc::RunResult> grant(std::string source, std::string dir, std::string digest);
// The authorised removal of the copy in `dir` (and with it of its capabilities). `why` is shown in
// the prompt's command line, so the user sees what is asked of them. The outcome as it came.
async::Task<proc::RunResult> revoke(std::string dir, std::string why);

}  // namespace client::tun_grant
