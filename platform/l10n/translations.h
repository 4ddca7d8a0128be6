#pragma once
// One locale's texts, read from its translation file: a JSON object whose members are texts
// (keys such as "home.connected") or objects of further members (joined to their parent's key
// by a dot). Texts take positional arguments, each "{}" standing for the next argument.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace l10n {

class Translations {
 public:
  Translations() = default;

  // Throws std::runtime_error when the file is not a JSON object; members that are neither
  // texts nor objects are skipped.
  static Translations parse(std::string_view fileText);

  std::optional<std::string> find(const std::string& key) const;
  std::size_t size() const { return _texts.size(); }
  // Every key with its text.
  const std::unordered_map<std::string, std::string>& all() const { return _texts; }

 private:
  std::unordered_map<std::string, std::string> _texts;
};

// Puts the arguments in place of the "{}" marks of text, in order. The arguments are inserted
// as they are and never read as marks themselves; marks without an argument stay.
std::string fill(std::string_view text, const std::vector<std::string>& args);

}  // namespace l10n
