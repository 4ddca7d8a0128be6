#include "client/components/toolkit_error_hook.h"

#include <exception>
#include <string>

#include <glibmm/exception.h>
#include <glibmm/exceptionhandler.h>

#include "client/services/crash_log.h"

namespace client {
namespace {

// Called by the toolkit inside its own catch block: the exception is the current one.
std::string currentExceptionText() {
  try {
    throw;
  } catch (const Glib::Exception& e) {
    return e.what();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void installToolkitErrorHook(std::function<void()> cleanExit) {
  Glib::add_exception_handler([cleanExit] {
    CrashLog::record(CrashLog::kToolkitTag, currentExceptionText());
    // The state behind the failed handler is unknown: go, but through the clean exit.
    if (cleanExit) cleanExit();
  });
}

}  // namespace client
