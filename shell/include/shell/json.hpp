// The JSON value type of the shell's interface. Objects keep their members in insertion order, so
// what the program writes is what goes over the wire.
#pragma once

#include <nlohmann/json.hpp>

namespace shell {

using Json = nlohmann::ordered_json;

// Compact text of a JSON value: no blanks, standard escaping, non-ASCII written as UTF-8.
inline std::string to_compact_json(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

// The member `name` of a JSON object, or nullptr when `object` is not an object or lacks it.
inline const Json* get_json_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// How a JSON value is named in a type-mismatch text, for example "integer `5`", "string \"1\"",
// "boolean `true`", "null", "sequence", "map".
inline std::string describe_json_value(const Json& value) {
  switch (value.type()) {
  case Json::value_t::null:
    return "null";
  case Json::value_t::boolean:
    return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
  case Json::value_t::number_integer:
  case Json::value_t::number_unsigned:
    return "integer `" + value.dump() + "`";
  case Json::value_t::number_float: {
    std::string text = value.dump();
    if (text.find_first_of(".eE") == std::string::npos) text += ".0";
    return "floating point `" + text + "`";
  }
  case Json::value_t::string:
    return "string " + value.dump(-1, ' ', false, Json::error_handler_t::replace);
  case Json::value_t::array:
    return "sequence";
  case Json::value_t::object:
    return "map";
  case Json::value_t::binary:
    return "byte array";
  case Json::value_t::discarded:
    break;
  }
  return "unknown value";
}

// "invalid type: <value>, expected <what>"
inline std::string invalid_type_text(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

}  // namespace shell
