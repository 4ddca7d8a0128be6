#pragma once
// What the account pages share around a panel request (its answer or its failure comes as an
// async::attempt outcome), and the redraw callback.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/async/attempt.h"
#include "platform/http/client.h"

namespace client {

// Panel times in local time: year-mm-dd hh:mm, or mm-dd hh:mm without the year; "" when the
// local calendar cannot hold the time.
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
