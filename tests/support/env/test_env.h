#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace test_env {

// Sets TZ=UTC, the locale (C, or CLIENT_TEST_LOCALE when set: CI runs once under a decimal-comma
// locale), HOME and the XDG directories to a fresh temporary tree, and gsettings to its keyfile
// backend. Called once by the test main before any test runs.
void pinEnvironment();

// The temporary root made by pinEnvironment(); removed when the process exits normally.
const std::string& root();

// A fresh, empty directory below root().
std::string freshDir(const std::string& name = "dir");
// The preference file's path in a fresh directory, for a store of the test's own:
// prefs::Store prefs{test_env::freshPrefsFile()}.
std::string freshPrefsFile(const std::string& name = "prefs");

// The whole file as bytes; empty when it cannot be read.
std::string readFile(const std::string& path);

// Whether this machine lets a test run a program in a network namespace of its own
// (`unshare -n`), where it reaches nothing at all, not even loopback.
bool canIsolateNetwork();

// A TCP socket bound to 127.0.0.1:`port` (0: a port of the system's choice) and not listening, so
// that a connection to it is refused; -1 when the port is taken. The caller closes it.
int bindLoopback(int port);

// Loopback ports free right now, all different: taken at random below the system's ephemeral
// range, where no outgoing connection of a test running beside this one can take them before
// the program under test binds them, and away from the ports the client tries first, so that
// tests running side by side do not start their cores on the same ones.
std::vector<int> freeLoopbackPorts(std::size_t count);
int freeLoopbackPort();

}  // namespace test_env
