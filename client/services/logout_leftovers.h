#pragma once
// What a logout could not remove (a full or read-only disk), kept in mind across starts.
//
// A logout that leaves the token or the offline cache on disk writes a mark; the next start
// (and the next sign-in) sees it and removes what stayed before anything reads the token, so
// a logged-out user is never signed in again by a file that outlived the logout. The mark is
// put in the support directory and, since that may be the disk that refused, also in the
// user's runtime directory, which lives on another file system until the desktop session ends.
#include <stdexcept>

#include "platform/async/task.h"
#include "platform/prefs/prefs.h"

namespace client {

class PanelClient;

// A logout that removed what it could and left something on disk.
struct LogoutIncomplete : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Removes the stored token (`panel`'s, in memory too), the offline cache and what else came from
// the panel for the account (node tags, the chosen node, the last core configuration), each tried
// whatever the others did; true when nothing of them is left on disk. Never fails; what could not be removed is logged.
async::Task<bool> removeSignedInData(PanelClient& panel);

// Records that a logout left something behind; never fails.
void markLogoutLeftovers();
bool logoutLeftoversMarked();
// When a mark is found: removes the signed-in data again and drops the mark once that worked.
// Never fails; the token is gone from memory either way.
async::Task<void> removeLogoutLeftovers(PanelClient& panel);

}  // namespace client
