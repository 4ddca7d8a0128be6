#pragma once
// The sheet that fills a rule's value by ticking running processes or installed applications.
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/widget.h>

#include "client/controllers/settings/app_picker_model.h"
#include "client/services/app_toast.h"
#include "client/services/translate.h"
#include "platform/async/task.h"

namespace client {

// The ticked values, or none when the sheet is cancelled or dismissed. `fetch` replaces the
// lists of AppListService (tests).
async::Task<std::optional<std::vector<std::string>>> showAppPickerSheet(Gtk::Widget& context, Translate translate,
                                                                        Toasts toasts,
                                                                        std::vector<std::string> preselected,
                                                                        bool installedApps,
                                                                        AppPickerModel::Fetch fetch = {});

}  // namespace client
