#pragma once
// What the account pages share around a panel request: its answer or its failure as a value
// (a stop of the page still goes on up as a cancellation), and the redraw callback.
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "platform/async/task.h"
#include "platform/http/client.h"

namespace client {

struct PanelOutcome {
  std::optional<http::Response> answer;
  std::exception_ptr failure;  // set when there is no answer
};

async::Task<PanelOutcome> panelAttempt(async::Task<http::Response> request);

// What a time shows when the panel gave none, or one no local calendar holds.
inline constexpr const char* kNoTime = "—";

// Panel times in local time: year-mm-dd hh:mm, or mm-dd hh:mm without the year; kNoTime for 0
// or less (the panel's "no time") and for a time the local calendar cannot hold.
std::string localTime(int64_t unixSeconds, bool withYear = true);

// Runs fn when there is one; a copy, so that fn may replace itself.
inline void notify(const std::function<void()>& fn) {
  if (fn) {
    auto copy = fn;
    copy();
  }
}

// A sheet whose request went through: the page hears of it, then the sheet goes (and its model
// with it, so nothing of the model is touched afterwards).
inline void finishSheet(const std::function<void()>& onDone, const std::function<void()>& close) {
  auto done = onDone;
  auto leave = close;
  if (done) done();
  if (leave) leave();
}

}  // namespace client
