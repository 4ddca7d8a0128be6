#pragma once
#include <gtk/gtk.h>

G_BEGIN_DECLS

G_DECLARE_FINAL_TYPE(MyApplication, my_application, MY, APPLICATION, GtkApplication)

// Sets the program name to the application id and creates the (non-unique) application.
MyApplication* my_application_new(void);

G_END_DECLS
