// Error texts of the updater's JSON readers, worded like the common Rust JSON readers'
// ("invalid type: integer `5`, expected a string", "missing field `version`") so that the
// texts a vendor sees in diagnostics read the same whatever produced the manifest.
#pragma once

#include <string>
#include <string_view>

#include "shell/json.hpp"
#include "shell/result.hpp"

namespace shell::updater {

// `text` as a JSON string literal; ill-formed UTF-8 is replaced, so the result is always UTF-8.
std::string json_quoted(std::string_view text);

Error invalid_type(const Json& value, std::string_view expected);
Error invalid_type_described(std::string_view described, std::string_view expected);
Error invalid_value_string(std::string_view text, std::string_view expected);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);

}  // namespace shell::updater
