#include "client/components/session_end_watch.h"

#include <gtk/gtk.h>

namespace client {

SessionEndWatch::SessionEndWatch(std::function<void(Done)> onSessionEnd, GtkApplication* application)
    : _onSessionEnd(std::move(onSessionEnd)) {
  if (!application) {
    GApplication* def = g_application_get_default();
    if (def && GTK_IS_APPLICATION(def)) application = GTK_APPLICATION(def);
  }
  if (!application) return;
  _app = glib::retain(application);
  // query-end is only sent to applications that take part in the session.
  g_object_set(_app.get(), "register-session", TRUE, nullptr);
  _handler = g_signal_connect(_app.get(), "query-end", G_CALLBACK(&SessionEndWatch::queryEnd), this);
}

SessionEndWatch::~SessionEndWatch() {
  *_alive = false;
  release();
  if (_app) g_signal_handler_disconnect(_app.get(), _handler);
}

void SessionEndWatch::queryEnd(GtkApplication* app, gpointer data) {
  auto* self = static_cast<SessionEndWatch*>(data);
  if (self->_running) return;  // a clean-up is under way already
  self->_running = true;
  // Holding the logout back needs the session to know us; without it the clean-up still runs.
  if (g_application_get_is_registered(G_APPLICATION(app))) {
    self->_inhibit = gtk_application_inhibit(app, gtk_application_get_active_window(app),
                                             GTK_APPLICATION_INHIBIT_LOGOUT, "Stopping the proxy");
  }
  std::weak_ptr<bool> alive = self->_alive;
  self->_onSessionEnd([self, alive] {
    if (alive.lock()) self->release();
  });
}

void SessionEndWatch::release() {
  if (_app && _inhibit) gtk_application_uninhibit(_app.get(), _inhibit);
  _inhibit = 0;
  _running = false;
}

}  // namespace client
