/*
 * Builds the updater's JSON error texts as Error values, each from one fixed pattern; json_quoted
 * writes a string as a JSON literal, and invalid_value_string uses it to quote the offending text.
 */
#include "updater/json_errors.hpp"

namespace shell::updater {

std::string json_quoted(std::string_view text) {
  // Indent -1 gives one line, ensure_ascii false keeps non-ASCII characters as UTF-8 instead of
  // escapes, and the replace handler substitutes U+FFFD for ill-formed bytes instead of throwing.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Error invalid_type(const Json& value, std::string_view expected) {
  return make_error(shell::invalid_type_text(value, expected));
}

Error invalid_type_described(std::string_view described, std::string_view expected) {
  return make_error("invalid type: " + std::string(described) + ", expected " +
                    std::string(expected));
}

Error invalid_value_string(std::string_view text, std::string_view expected) {
  return make_error("invalid value: string " + json_quoted(text) + ", expected " +
                    std::string(expected));
}

Error missing_field(std::string_view name) {
  return make_error("missing field `" + std::string(name) + "`");
}

Error duplicate_field(std::string_view name) {
  return make_error("duplicate field `" + std::string(name) + "`");
}

}  // namespace shell::updater
