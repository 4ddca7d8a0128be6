/*
 * Keeps the preferences as one JSON object in memory and carries changes to disk through a single
 * write loop. The first use loads the file; a setter edits the object and calls changed(), which
 * numbers the change, queues its completion and starts writeLoop() if none is running. The loop
 * serialises the object on the caller's loop, hands the text to a worker and lets settle() answer
 * the changes that text contained. No lock guards this state, so only the worker's function may
 * run on another thread.
 */
#include "platform/prefs/prefs.h"

#include <glib.h>

#include "platform/json/bounded_json.h"

#include "platform/async/worker.h"
#include "platform/glib/handles.h"
#include "platform/prefs/support_dir.h"

namespace prefs {
namespace {

nlohmann::json load(const std::string& path) {
  // No file yet means no preferences, while an unreadable or damaged one throws, so it is not
  // taken for an empty store and written over.
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return nlohmann::json::object();
  gchar* contents = nullptr;
  gsize length = 0;
  GError* raw = nullptr;
  if (!g_file_get_contents(path.c_str(), &contents, &length, &raw)) {
    glib::Error error(raw);
    throw StoreError(std::string("cannot read the preference file: ") + (error ? error->message : "unknown error"));
  }
  std::string text(contents, length);
  g_free(contents);
  std::optional<nlohmann::json> values = Store::readValues(text);
  if (!values) throw StoreError("the preference file is damaged");
  return std::move(*values);
}

// Runs on a worker thread: the whole file, written to a temporary file beside it, flushed and
// renamed over the old one, so that a reader sees the old or the new text and nothing between.
std::function<void()> makeWrite(std::string path, std::string text) {
  // The closure owns its path and text, so the worker touches nothing of the store while setters
  // go on changing it.
  return [path = std::move(path), text = std::move(text)] {
    gchar* dir = g_path_get_dirname(path.c_str());
    // The result is not checked: without the directory the write below fails and reports the
    // error.
    g_mkdir_with_parents(dir, 0700);
    g_free(dir);
    GError* raw = nullptr;
    if (!g_file_set_contents_full(path.c_str(), text.data(), static_cast<gssize>(text.size()),
                                  G_FILE_SET_CONTENTS_CONSISTENT, 0600, &raw)) {
      glib::Error error(raw);
      throw WriteError(std::string("cannot write the preference file: ") + (error ? error->message : "unknown error"));
    }
  };
}

}  // namespace

std::optional<nlohmann::json> Store::readValues(std::string_view text) {
  nlohmann::json values = bounded_json::parse(text);
  if (values.is_discarded() || !values.is_object()) return std::nullopt;
  return values;
}

Store::Store() = default;

Store::Store(std::string path) : _path(std::move(path)) {}

Store::~Store() = default;

const std::string& Store::path() const {
  if (!_path) {
    std::optional<std::string> dir = findSupportDir();
    if (!dir) throw StoreError("no application directory for the preference file");
    // Kept only on success; after a failed lookup the next call searches again.
    _path = *dir + "/" + kFileName;
  }
  return *_path;
}

nlohmann::json& Store::values() const {
  // When load() throws, _values stays unset, so the next use reads the file again.
  if (!_values) _values = load(path());
  return *_values;
}

const nlohmann::json* Store::find(const std::string& key) const {
  const nlohmann::json& all = values();
  auto it = all.find(key);
  // The pointer leads into the live object, so use it before the next change and don't keep it.
  return it == all.end() ? nullptr : &*it;
}

std::optional<std::string> Store::getString(const std::string& key) const {
  const auto* v = find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::int64_t> Store::getInt(const std::string& key) const {
  const auto* v = find(key);
  // A number stored as a real, such as 3.0, reads as none here.
  if (!v || !v->is_number_integer()) return std::nullopt;
  return v->get<std::int64_t>();
}

std::optional<double> Store::getDouble(const std::string& key) const {
  const auto* v = find(key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<bool> Store::getBool(const std::string& key) const {
  const auto* v = find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::vector<std::string>> Store::getStringList(const std::string& key) const {
  const auto* v = find(key);
  if (!v || !v->is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}

bool Store::contains(const std::string& key) const { return find(key) != nullptr; }

async::Shared<void> Store::setString(std::string key, std::string value) {
  // values() may throw before anything is changed or queued, so a read failure comes from the call
  // itself and a write failure through the handle.
  values()[key] = std::move(value);
  return changed();
}

async::Shared<void> Store::setInt(std::string key, std::int64_t value) {
  values()[key] = value;
  return changed();
}

async::Shared<void> Store::setDouble(std::string key, double value) {
  values()[key] = value;
  return changed();
}

async::Shared<void> Store::setBool(std::string key, bool value) {
  values()[key] = value;
  return changed();
}

async::Shared<void> Store::setStringList(std::string key, std::vector<std::string> value) {
  values()[key] = std::move(value);
  return changed();
}

async::Shared<void> Store::remove(std::string key) {
  // Removing a missing key still counts as a change and causes a write.
  values().erase(key);
  return changed();
}

async::Shared<void> Store::clear() {
  // The file is loaded even though its content is dropped, so a damaged file throws here instead
  // of being replaced.
  values() = nlohmann::json::object();
  return changed();
}

async::Shared<void> Store::flush() {
  // A store whose file cannot be read has nothing to flush: it fails as every other use does.
  values();
  async::Completion<void> done;
  if (_writing) {
    // The running write may have taken its text before the latest change; waiting for _generation
    // ends only with a write that includes it.
    _waiting.emplace_back(_generation, done);
  } else if (_lastWriteOk && _attempted == _generation) {
    // Also the case for a store without changes, where both counters are 0.
    done.set();
  } else {
    // After a failed write this takes a new generation, which makes the loop write again although
    // no value changed.
    return changed();
  }
  return done.shared();
}

async::Shared<void> Store::changed() {
  async::Completion<void> done;
  _waiting.emplace_back(++_generation, done);
  if (!_writing) {
    // Set before the loop starts, so that later changes join the queue instead of starting a
    // second loop.
    _writing = true;
    _scope.spawn(writeLoop(this), "preference write");
  }
  return done.shared();
}

async::Task<void> Store::writeLoop(Store* store) {
  // Say change 1 starts a write and changes 2 and 3 arrive during it: settle(1) answers the first,
  // then one more write with generation 3 answers both others.
  while (store->_attempted < store->_generation) {
    const std::uint64_t generation = store->_generation;
    // Marked before the outcome is known, so a failing write ends the loop instead of repeating
    // forever.
    store->_attempted = generation;
    // Text never fails to serialise: bad UTF-8 in a value is replaced, not thrown.
    std::function<void()> write =
        makeWrite(store->path(), store->values().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    std::exception_ptr failure;
    try {
      co_await async::runInWorker(std::move(write));
    } catch (...) {
      failure = std::current_exception();
    }
    store->settle(generation, failure);
  }
  // Nothing suspends between the loop's last check and this line, so a change is either seen by
  // that check or finds _writing false and starts a new loop.
  store->_writing = false;
}

void Store::settle(std::uint64_t generation, std::exception_ptr failure) {
  // A failed write is not retried by itself: its callers hear of it, and the next change (or a
  // flush) writes everything again.
  _lastWriteOk = !failure;
  std::vector<std::pair<std::uint64_t, async::Completion<void>>> still;
  for (auto& [g, done] : _waiting) {
    // Made after the text was taken, so this write says nothing about it; it stays queued for the
    // next round.
    if (g > generation) {
      still.emplace_back(g, done);
    } else if (failure) {
      done.fail(failure);
    } else {
      done.set();
    }
  }
  _waiting = std::move(still);
}

}  // namespace prefs
