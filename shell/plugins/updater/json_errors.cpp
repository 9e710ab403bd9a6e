#include "updater/json_errors.hpp"

namespace shell::updater {
namespace {

std::string json_quoted(std::string_view text) {
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      return "string " + json_quoted(value.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
    case Json::value_t::discarded:
      break;
  }
  return "unknown value";
}

Error invalid_type(const Json& value, std::string_view expected) {
  return invalid_type_text(describe_json_value(value), expected);
}

Error invalid_type_text(std::string_view described, std::string_view expected) {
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
