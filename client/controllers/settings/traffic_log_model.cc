/*
 * Fetches the user's traffic history and turns the JSON answer into records for the page. Both
 * open and load run loadIn in the model's scope, but load also waits and turns a stored error into
 * an exception. loadIn notifies the view twice: when loading starts, and when the records or an
 * error are in place.
 */
#include "client/controllers/settings/traffic_log_model.h"

#include <ctime>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "client/models/json_readers.h"
#include "client/services/panel_client.h"
#include "platform/async/attempt.h"

namespace client {
namespace {

// Byte counts and times: a number truncated; a text holding one read as it; anything else 0.
int64_t wholeOf(const nlohmann::json& value) {
  auto n = json_read::asNumber(value);
  if (!n) return 0;
  return json_read::truncateReal(*n).value_or(0);
}

async::Task<std::vector<TrafficRecord>> fetchRecords(PanelClient* panel) {
  http::Response answer = co_await panel->api().get("user/stat/getTrafficLog");
  co_return TrafficLogModel::recordsOf(extractData(answer));
}

}  // namespace

TrafficLogModel::TrafficLogModel(PanelClient& panel, Translate translate)
    : _panel(panel), _translate(std::move(translate)) {}

void TrafficLogModel::changed() {
  if (_onChanged) {
    // The copy keeps the callback alive while it runs, even if it sets a new one on this model.
    auto fn = _onChanged;
    fn();
  }
}

void TrafficLogModel::open() { _scope.spawn(loadIn(this), "traffic log"); }

async::Task<void> TrafficLogModel::load() {
  // Started in the model's own scope, so the request ends with the page even if the waiting caller
  // lives on.
  async::Shared<void> running = _scope.start(loadIn(this));
  co_await running;
  // The pull-to-refresh header tells a failed load apart.
  if (error) throw std::runtime_error("traffic log not loaded");
}

std::vector<TrafficRecord> TrafficLogModel::recordsOf(const std::optional<nlohmann::json>& data) {
  std::vector<TrafficRecord> out;
  if (!data || !data->is_array()) return out;
  for (const auto& item : *data) {
    if (!item.is_object()) continue;
    TrafficRecord r;
    r.u = wholeOf(json_read::member(item, "u"));
    r.d = wholeOf(json_read::member(item, "d"));
    r.recordAt = wholeOf(json_read::member(item, "record_at"));
    auto rate = item.find("server_rate");
    // A missing or null rate counts as "1", whereas missing byte counts become 0.
    r.rate = rate == item.end() || rate->is_null() ? "1" : json_read::textForm(*rate);
    out.push_back(std::move(r));
  }
  return out;
}

std::string TrafficLogModel::formatDate(int64_t unixSeconds) {
  std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return "";
  char buf[32];
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 2024-01.
  std::snprintf(buf, sizeof buf, "%d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  return buf;
}

async::Task<void> TrafficLogModel::loadIn(TrafficLogModel* self) {
  self->loading = true;
  self->error.reset();
  self->changed();
  // A failed request comes back as a value, so the lines that clear loading and notify the view
  // still run.
  auto fresh = co_await async::attempt(fetchRecords(&self->_panel));
  if (!fresh) {
    // The earlier records stay, unseen while the error shows.
    self->error = self->_panel.extractErrorMessage(fresh.failure(), self->_translate("common.load_failed"));
  } else {
    self->records = std::move(*fresh);
  }
  self->loading = false;
  self->changed();
}

}  // namespace client
