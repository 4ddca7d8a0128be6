/*
 * Writes a described JSON document either as a tree or directly as indented text. Both writers
 * keep a stack of open containers, and each value is placed in the innermost one. A key is held
 * only as a view until its value arrives, so its characters must live that long. The text writer
 * can also take back what follows a mark, or join in text that another writer prepared.
 */
#include "client/services/singbox/config_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "client/services/utf8.h"

namespace client {

// Answers the stored value, not the argument, because beginObject and beginArray push its address
// on the stack.
ConfigWriter::Json& JsonTreeWriter::_place(Json value) {
  if (_open.empty()) {
    _root = std::move(value);
    return _root;
  }
  Json& container = *_open.back();
  if (container.is_object()) {
    // Appended without the look-up for an existing key that operator[] makes.
    return container.get_ref<Json::object_t&>().emplace_back(std::string(_key), std::move(value)).second;
  }
  return container.get_ref<Json::array_t&>().emplace_back(std::move(value));
}

PrettyJsonWriter::PrettyJsonWriter() : _spillOut(_spill) {}

// The open array counts as non-empty, so the first value written here starts with a comma;
// splice() relies on that.
PrettyJsonWriter::PrettyJsonWriter(AfterValueInArray place) : _open(place.depth, Open{']', false}), _spillOut(_spill) {}

std::string PrettyJsonWriter::take() {
  // Cuts off the spare room behind the text before handing the string over.
  _out.resize(_used);
  _used = 0;
  return std::move(_out);
}

PrettyJsonWriter::Mark PrettyJsonWriter::mark() const {
  return {_used, _open.size(), !_open.empty() && _open.back().empty};
}

void PrettyJsonWriter::rollback(const Mark& mark) {
  _used = mark.size;
  // Can only drop containers opened since the mark; those open at the mark must not have been
  // closed meanwhile.
  _open.resize(mark.depth);
  // Without this, taking back a first value would leave the container marked as filled, and the
  // next value would start with a stray comma.
  if (!_open.empty()) _open.back().empty = mark.empty;
}

void PrettyJsonWriter::splice(PrettyJsonWriter& ahead) {
  std::string_view text(ahead._out.data(), ahead._used);
  if (!text.empty()) {
    // Its first value was written as one that follows another: here it may be the first.
    if (_open.back().empty) text.remove_prefix(1);
    _open.back().empty = false;
    // Grown once, with room for the little that follows the values, rather than doubled.
    reserve(_used + text.size() + text.size() / 16 + 4096);
    _append(text);
  }
  ahead._out = std::string();
  ahead._used = 0;
}

void PrettyJsonWriter::_grow(std::size_t size) { _out.resize(std::max(size, std::size_t{4096})); }

void PrettyJsonWriter::_append(std::string_view bytes) {
  std::memcpy(_room(bytes.size()), bytes.data(), bytes.size());
  _used += bytes.size();
}

namespace {

// An indent, eight spaces at a time: up to seven bytes past its end are written too.
char* indented(char* at, std::size_t indent) {
  // For an indent of 10 this writes 16 bytes, and the returned pointer is 10 on, so the next write
  // covers the surplus.
  for (std::size_t i = 0; i < indent; i += 8) std::memcpy(at + i, "        ", 8);
  return at + indent;
}

}  // namespace

void PrettyJsonWriter::_startValue() {
  if (_open.empty()) return;
  Open& container = _open.back();
  const bool member = container.closing == '}';
  const std::size_t indent = 2 * _open.size();
  // Comma and line break, indent, 8 for the overrun of indented(), then the key with two quotes,
  // colon and blank. At depth 2 with a key of 3 bytes: 2 + 4 + 8 + 7 = 21.
  char* at = _room(2 + indent + 8 + (member ? _key.size() + 4 : 0));
  if (!container.empty) *at++ = ',';
  container.empty = false;
  *at++ = '\n';
  at = indented(at, indent);
  if (member) {
    *at = '"';
    if (copyPlainJsonText(_key, at + 1)) {
      at += 1 + _key.size();
      std::memcpy(at, "\": ", 3);
      at += 3;
    } else {
      // The text ends before the quote just written, so _quoted() overwrites it and writes the key
      // again with escapes.
      _used = static_cast<std::size_t>(at - _out.data());
      _quoted(_key);
      at = _room(2);
      std::memcpy(at, ": ", 2);
      at += 2;
    }
  }
  _used = static_cast<std::size_t>(at - _out.data());
}

void PrettyJsonWriter::_begin(char opening, char closing) {
  _startValue();
  *_room(1) = opening;
  ++_used;
  _open.push_back({closing, true});
}

void PrettyJsonWriter::end() {
  const Open container = _open.back();
  _open.pop_back();
  // Taken after the pop, so the closing sign lines up with the line that opened the container.
  const std::size_t indent = container.empty ? 0 : 2 * _open.size();
  char* at = _room(indent + 2 + 8);
  if (!container.empty) {
    *at++ = '\n';
    at = indented(at, indent);
  }
  *at++ = container.closing;
  _used = static_cast<std::size_t>(at - _out.data());
}

void PrettyJsonWriter::_quoted(std::string_view text, const Json* value) {
  char* at = _room(text.size() + 2);
  *at = '"';
  if (copyPlainJsonText(text, at + 1)) {
    at[text.size() + 1] = '"';
    _used += text.size() + 2;
    return;
  }
  _spill.clear();
  _spillOut.quoted(text, value);
  _append(_spill);
}

void PrettyJsonWriter::text(std::string_view value) {
  _startValue();
  _quoted(value);
}

void PrettyJsonWriter::number(std::int64_t value) {
  _startValue();
  // The longest value, -9223372036854775808, has exactly 20 characters.
  char* at = _room(20);
  _used = static_cast<std::size_t>(std::to_chars(at, at + 20, value).ptr - _out.data());
}

void PrettyJsonWriter::flag(bool value) {
  _startValue();
  _append(value ? std::string_view("true") : std::string_view("false"));
}

void PrettyJsonWriter::copy(const Json& value) {
  _startValue();
  if (value.is_string()) return _quoted(value.get_ref<const std::string&>(), &value);
  _spill.clear();
  // Nested lines are indented from the current depth, so a copied object fits its surroundings.
  if (!_spillOut.simple(value)) _spillOut.pretty(value, static_cast<unsigned>(2 * _open.size()));
  _append(_spill);
}

}  // namespace client
