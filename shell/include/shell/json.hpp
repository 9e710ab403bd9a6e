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

}  // namespace shell

namespace shell {

// The member `name` of a JSON object, or nullptr when `object` is not an object or lacks it.
inline const Json* get_json_member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace shell
