#include "client/services/singbox/config_writer.h"

namespace client {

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

void PrettyJsonWriter::_startValue() {
  if (_open.empty()) return;
  Open& container = _open.back();
  _out += container.empty ? "\n" : ",\n";
  container.empty = false;
  _out.append(2 * _open.size(), ' ');
  if (container.closing == '}') {
    _json.quoted(_key);
    _out += ": ";
  }
}

void PrettyJsonWriter::_begin(char closing) {
  _startValue();
  _out.push_back(closing == '}' ? '{' : '[');
  _open.push_back({closing, true});
}

void PrettyJsonWriter::end() {
  const Open container = _open.back();
  _open.pop_back();
  if (!container.empty) {
    _out.push_back('\n');
    _out.append(2 * _open.size(), ' ');
  }
  _out.push_back(container.closing);
}

void PrettyJsonWriter::text(std::string_view value) {
  _startValue();
  _json.quoted(value);
}

void PrettyJsonWriter::number(std::int64_t value) {
  _startValue();
  _json.integer(value);
}

void PrettyJsonWriter::flag(bool value) {
  _startValue();
  _json.boolean(value);
}

void PrettyJsonWriter::copy(const Json& value) {
  _startValue();
  if (!_json.simple(value)) _json.pretty(value, static_cast<unsigned>(2 * _open.size()));
}

}  // namespace client
