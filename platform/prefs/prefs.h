#pragma once
// The key-value preference store: one JSON object in "preferences.json" in the
// application-support directory.
//
// Every change is visible in memory at once. Writes go to disk in call order, each one whole
// (a temporary file renamed over the old one, mode 0600); changes made while a write is under
// way are carried by the next one. A setter starts the write at once and answers its handle: it
// ends once a write holding that change is on disk, and fails if that write failed. Dropping
// the handle is fine; the write happens all the same. Main loop thread only.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/async/completion.h"
#include "platform/async/scope.h"
#include "platform/async/shared.h"
#include "platform/async/task.h"

namespace prefs {

// The preference file could not be read, or does not hold a JSON object.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A change could not be put on disk (a full or read-only disk, a lost directory). The change
// stays in memory and is carried by the next write that succeeds.
struct WriteError : StoreError {
  using StoreError::StoreError;
};

namespace detail {
template <class T>
struct KeyDefault {
  using type = T;
};
// Keeps a key constexpr: its default text is a literal.
template <>
struct KeyDefault<std::string> {
  using type = std::string_view;
};
// A list's default is always the empty list.
template <>
struct KeyDefault<std::vector<std::string>> {
  struct type {};
};
}  // namespace detail

// One preference: its name in the file, the type its value has there, and what a missing entry
// (or one of another type) reads as. The client's keys are a table of these; every read and write
// names one, so a key's spelling and type live in one place.
template <class T>
struct Key {
  static_assert(std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                    std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<std::string>>,
                "a preference holds a flag, an integer, a real, a text or a list of texts");
  using value_type = T;
  std::string_view name;
  typename detail::KeyDefault<T>::type fallback{};
};

// One store per file, made and kept by its owner (main, for the program's file) and handed to
// what reads or writes preferences. The file is read at the first use, not at construction: the
// preference guard looks at it first. Every use throws StoreError until a read succeeds (each
// use tries again) when the file is damaged or unreadable.
class Store {
 public:
  static constexpr const char* kFileName = "preferences.json";

  // The program's own file: kFileName in the support directory, found at the first use.
  Store();
  // The file at `path`.
  explicit Store(std::string path);

  // The values a file's text holds, or none when the store could not open a file holding it:
  // not JSON, not an object, or nested deeper than the bounded reader allows (such a file would
  // parse, then overflow the stack at the first write). The preference guard judges with it.
  static std::optional<nlohmann::json> readValues(std::string_view text);

  // The stored value, or none when the entry is missing or of another type.
  template <class T>
  std::optional<T> find(const Key<T>& key) const;
  // The stored value, or the key's default.
  template <class T>
  T get(const Key<T>& key) const {
    if (std::optional<T> stored = find(key)) return std::move(*stored);
    if constexpr (std::is_same_v<T, std::vector<std::string>>) return {};
    else return T(key.fallback);
  }
  template <class T>
  bool contains(const Key<T>& key) const {
    return contains(std::string(key.name));
  }
  // The value is converted to the key's type (an int to the integer a port key holds).
  template <class T>
  async::Shared<void> set(const Key<T>& key, std::type_identity_t<T> value);
  template <class T>
  async::Shared<void> remove(const Key<T>& key) {
    return remove(std::string(key.name));
  }

  // The same by name and type, for what reads the file's format itself.
  std::optional<std::string> getString(const std::string& key) const;
  std::optional<std::int64_t> getInt(const std::string& key) const;
  // Integers are read as reals too.
  std::optional<double> getDouble(const std::string& key) const;
  std::optional<bool> getBool(const std::string& key) const;
  // Only when every element is a text.
  std::optional<std::vector<std::string>> getStringList(const std::string& key) const;
  bool contains(const std::string& key) const;

  async::Shared<void> setString(std::string key, std::string value);
  async::Shared<void> setInt(std::string key, std::int64_t value);
  async::Shared<void> setDouble(std::string key, double value);
  async::Shared<void> setBool(std::string key, bool value);
  async::Shared<void> setStringList(std::string key, std::vector<std::string> value);
  async::Shared<void> remove(std::string key);
  async::Shared<void> clear();
  // Ends once every change made so far is on disk.
  async::Shared<void> flush();

  // Throws StoreError when there is no support directory for the program's file.
  const std::string& path() const;

  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store();

 private:
  // What the file holds, read at the first call.
  nlohmann::json& values() const;
  const nlohmann::json* find(const std::string& key) const;
  // Records a change made in memory and has it written.
  async::Shared<void> changed();
  static async::Task<void> writeLoop(Store* store);
  void settle(std::uint64_t generation, std::exception_ptr failure);

  mutable std::optional<std::string> _path;
  mutable std::optional<nlohmann::json> _values;
  std::uint64_t _generation = 0;
  std::uint64_t _attempted = 0;  // the newest change a write was started for
  bool _lastWriteOk = true;
  bool _writing = false;
  std::vector<std::pair<std::uint64_t, async::Completion<void>>> _waiting;
  async::Scope _scope;
};

template <class T>
std::optional<T> Store::find(const Key<T>& key) const {
  const std::string name(key.name);
  if constexpr (std::is_same_v<T, bool>) return getBool(name);
  else if constexpr (std::is_same_v<T, std::int64_t>) return getInt(name);
  else if constexpr (std::is_same_v<T, double>) return getDouble(name);
  else if constexpr (std::is_same_v<T, std::string>) return getString(name);
  else return getStringList(name);
}

template <class T>
async::Shared<void> Store::set(const Key<T>& key, std::type_identity_t<T> value) {
  std::string name(key.name);
  if constexpr (std::is_same_v<T, bool>) return setBool(std::move(name), value);
  else if constexpr (std::is_same_v<T, std::int64_t>) return setInt(std::move(name), value);
  else if constexpr (std::is_same_v<T, double>) return setDouble(std::move(name), value);
  else if constexpr (std::is_same_v<T, std::string>) return setString(std::move(name), std::move(value));
  else return setStringList(std::move(name), std::move(value));
}

}  // namespace prefs
