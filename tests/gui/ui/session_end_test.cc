#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "client/components/session_end_watch.h"

namespace {

TEST(SessionEndWatch, TheSessionsEndRunsTheCleanUpOnceUntilItIsDone) {
  GtkApplication* app = gtk_application_new("app.test.session", G_APPLICATION_NON_UNIQUE);
  int runs = 0;
  client::SessionEndWatch::Done finish;
  {
    client::SessionEndWatch watch(
        [&](client::SessionEndWatch::Done done) {
          ++runs;
          finish = std::move(done);
        },
        app);
    g_signal_emit_by_name(app, "query-end");
    g_signal_emit_by_name(app, "query-end");  // while the first clean-up runs
    EXPECT_EQ(runs, 1);
    finish();
    g_signal_emit_by_name(app, "query-end");
    EXPECT_EQ(runs, 2);
  }
  // The watch is gone: a late completion and another query-end reach nothing.
  finish();
  g_signal_emit_by_name(app, "query-end");
  EXPECT_EQ(runs, 2);
  g_object_unref(app);
}

}  // namespace
