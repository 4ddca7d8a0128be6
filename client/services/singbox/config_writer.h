#pragma once
// One description of a JSON document, two results. The core configuration is written straight
// as text (ten thousand node outbounds never become a tree that is dumped and freed again); the
// tree writer gives the same description as a JSON value. The text is byte for byte what the
// library's dump(2, ' ', false, replace) makes of the value.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/services/singbox/json_text.h"

namespace client {

class ConfigWriter {
 public:
  using Json = nlohmann::ordered_json;
  virtual ~ConfigWriter() = default;

  // The next value is the member `k` of the open object; in an open array values simply follow
  // one another. Members are appended: the description never writes a key twice.
  virtual void key(std::string_view k) = 0;
  virtual void beginObject() = 0;
  virtual void beginArray() = 0;
  // Closes the innermost open object or array.
  virtual void end() = 0;
  virtual void text(std::string_view value) = 0;
  virtual void number(std::int64_t value) = 0;
  virtual void flag(bool value) = 0;
  // Any JSON value, written as it is.
  virtual void copy(const Json& value) = 0;

  // Members of the open object.
  void object(std::string_view k) {
    key(k);
    beginObject();
  }
  void array(std::string_view k) {
    key(k);
    beginArray();
  }
  void text(std::string_view k, std::string_view value) {
    key(k);
    text(value);
  }
  void number(std::string_view k, std::int64_t value) {
    key(k);
    number(value);
  }
  void flag(std::string_view k, bool value) {
    key(k);
    flag(value);
  }
  void copy(std::string_view k, const Json& value) {
    key(k);
    copy(value);
  }
  // An array of texts.
  template <typename Texts>
  void texts(std::string_view k, const Texts& values) {
    array(k);
    for (const auto& value : values) text(value);
    end();
  }
};

// Builds the document as a JSON value.
class JsonTreeWriter final : public ConfigWriter {
 public:
  // The value once its outermost object or array is closed.
  Json take() { return std::move(_root); }

 private:
  void key(std::string_view k) override { _key = k; }
  void beginObject() override { _open.push_back(&_place(Json::object())); }
  void beginArray() override { _open.push_back(&_place(Json::array())); }
  void end() override { _open.pop_back(); }
  void text(std::string_view value) override { _place(Json(value)); }
  void number(std::int64_t value) override { _place(Json(value)); }
  void flag(bool value) override { _place(Json(value)); }
  void copy(const Json& value) override { _place(value); }

  Json& _place(Json value);

  Json _root;
  // Only the innermost container grows, so the pointers to the outer ones stay valid.
  std::vector<Json*> _open;
  std::string_view _key;
};

// Writes the document as text in the library's pretty layout: two spaces per level, ": "
// after keys, "{}" and "[]" for empty containers.
class PrettyJsonWriter final : public ConfigWriter {
 public:
  // Where text written ahead of its place goes: `depth` containers open, the innermost an array
  // that already holds a value.
  struct AfterValueInArray {
    std::size_t depth;
  };

  PrettyJsonWriter();
  // Values written for a later splice() into a writer at such a place.
  explicit PrettyJsonWriter(AfterValueInArray place);
  PrettyJsonWriter(const PrettyJsonWriter&) = delete;
  PrettyJsonWriter& operator=(const PrettyJsonWriter&) = delete;

  // The text once its outermost object or array is closed.
  std::string take();

  // A place in the text: what is written after it can be taken back.
  struct Mark {
    std::size_t size;
    std::size_t depth;
    bool empty;
  };
  Mark mark() const;
  void rollback(const Mark& mark);

  // The length of the text so far, and room for it to grow to `size` bytes without moving.
  std::size_t size() const { return _used; }
  void reserve(std::size_t size) {
    if (size > _used) _room(size - _used);
  }

  // Appends, as the values that follow here, what `ahead` wrote (made for the array open here,
  // at this depth), and empties it.
  void splice(PrettyJsonWriter& ahead);

  void key(std::string_view k) override { _key = k; }
  void beginObject() override { _begin('{', '}'); }
  void beginArray() override { _begin('[', ']'); }
  void end() override;
  void text(std::string_view value) override;
  void number(std::int64_t value) override;
  void flag(bool value) override;
  void copy(const Json& value) override;

 private:
  struct Open {
    char closing;
    bool empty;
  };
  // Room for n more bytes after the text; what it answers is the text's end.
  char* _room(std::size_t n) {
    if (_out.size() - _used < n) _grow(std::max(2 * _out.size(), _used + n));
    return _out.data() + _used;
  }
  void _grow(std::size_t size);
  void _append(std::string_view bytes);
  // The line break, indent and key in front of a value.
  void _startValue();
  void _begin(char opening, char closing);
  void _quoted(std::string_view text, const Json* value = nullptr);

  // Its first _used bytes are the text, the rest room to write in: a value is copied to its
  // place, with no call per piece to grow the string.
  std::string _out;
  std::size_t _used = 0;
  std::vector<Open> _open;
  std::string_view _key;
  // Texts that need escapes and values copied whole, as the library writes them.
  std::string _spill;
  json_text::TextOut _spillOut;
};

}  // namespace client
