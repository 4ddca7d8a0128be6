/*
 * Looks up one key of a JSON object and returns its value if it has the wanted type; a missing
 * key, a wrong type and arguments that are not an object all give std::nullopt.
 */
#pragma once
// Reading the JSON arguments of a method call without letting a wrong type throw.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace engine {

// The pointer leads into args, so it holds only while args lives unchanged.
inline const nlohmann::json* argField(const nlohmann::json& args, const char* key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

inline std::optional<double> numberArg(const nlohmann::json& args, const char* key) {
  const auto* value = argField(args, key);
  // Integers count too: 800 is read as 800.0, but the string "800" gives std::nullopt.
  if (!value || !value->is_number()) return std::nullopt;
  return value->get<double>();
}

inline std::optional<std::string> stringArg(const nlohmann::json& args, const char* key) {
  const auto* value = argField(args, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

inline std::optional<bool> boolArg(const nlohmann::json& args, const char* key) {
  const auto* value = argField(args, key);
  if (!value || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace engine
