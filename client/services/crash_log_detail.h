#pragma once
// What the crash log's tests need beyond its interface.

namespace client::crash_log_detail {

// A fresh process as far as the crash log is concerned: counter, cached path and queue.
void reset();

}  // namespace client::crash_log_detail
