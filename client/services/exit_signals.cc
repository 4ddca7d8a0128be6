/*
 * Hooks three signals into GLib's main loop, one source each, all leading to one shared callback
 * with the signal's number. The sources point back at their owner.
 */
#include "client/services/exit_signals.h"

#include <csignal>

#include <glib-unix.h>
#include <glib.h>

namespace client {

struct ExitSignals::Source {
  ExitSignals* owner;
  int signal;
};

ExitSignals::ExitSignals(std::function<void(int)> onSignal) : _onSignal(std::move(onSignal)) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    auto* data = new Source{this, sig};
    _sources.push_back(g_unix_signal_add_full(
        G_PRIORITY_HIGH, sig,
        [](gpointer p) -> gboolean {
          auto* s = static_cast<Source*>(p);
          if (s->owner->_onSignal) s->owner->_onSignal(s->signal);
          // Keeps the source in place, so a repeated signal calls back again.
          return G_SOURCE_CONTINUE;
        },
        data, [](gpointer p) { delete static_cast<Source*>(p); }));
  }
}

// The body runs before the members go, so no source can reach a destroyed callback.
ExitSignals::~ExitSignals() {
  // Removing a source frees its data through the destroy notify.
  for (unsigned id : _sources) g_source_remove(id);
}

}  // namespace client
