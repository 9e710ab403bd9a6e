#include "json_reader.hpp"

#include <utility>
#include <vector>

namespace shell {
namespace {

// Builds the value the way nlohmann's own reader does, so that a message reads the same whether
// or not it is near the limit.
// clang-tidy finds a possible throw in the JSON values' implicit members (the library allocates
// while it builds nested values); running out of memory there ends the process, as anywhere.
// NOLINTNEXTLINE(bugprone-exception-escape)
class ValueBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json()), true; }
  bool boolean(bool value) { return put(Json(value)), true; }
  bool number_integer(number_integer_t value) { return put(Json(value)), true; }
  bool number_unsigned(number_unsigned_t value) { return put(Json(value)), true; }
  bool number_float(number_float_t value, const string_t&) { return put(Json(value)), true; }
  bool string(string_t& value) { return put(Json(std::move(value))), true; }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(string_t& name) {
    member_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  Json& root() { return root_; }

 private:
  // The slot a value fills: the root, a new array element, or the last key's member. Values are
  // only ever added to the innermost open container, so pointers to the outer ones stay valid.
  Json* put(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *member_ = std::move(value);
    return member_;
  }
  bool open(Json container) {
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Json*> open_;
  Json* member_ = nullptr;
};

}  // namespace

std::string json_nesting_error() {
  return "arrays and objects nested deeper than " + std::to_string(max_json_nesting) + " levels";
}

JsonReading read_json_within_limit(std::string_view text) {
  NestingLimited<ValueBuilder> builder;
  JsonReading reading;
  if (Json::sax_parse(text.begin(), text.end(), &builder)) {
    reading.outcome = JsonReading::Outcome::Read;
    reading.value = std::move(builder.root());
  } else if (builder.too_deep()) {
    reading.outcome = JsonReading::Outcome::TooDeep;
  }
  return reading;
}

}  // namespace shell
