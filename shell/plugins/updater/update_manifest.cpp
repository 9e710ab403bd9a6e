#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json_reader.hpp"
#include "rfc3339.hpp"
#include "shell/updater.hpp"
#include "updater/json_errors.hpp"

namespace shell {
namespace {

// The manifest as written, members in document order with repeats kept: a repeated known
// member is an error, which a plain JSON object (last value wins) would hide.
struct Member;

// clang-tidy finds a possible throw in the JSON values' implicit members (the library allocates
// while it takes nested values apart); running out of memory there ends the process, as anywhere.
// NOLINTNEXTLINE(bugprone-exception-escape)
struct Node {
  enum class Kind { Scalar, Array, Object };
  Kind kind = Kind::Scalar;
  Json scalar;
  std::vector<Node> elements;
  std::vector<Member> members;

  std::string describe() const {
    switch (kind) {
    case Kind::Array:
      return "sequence";
    case Kind::Object:
      return "map";
    case Kind::Scalar:
      break;
    }
    return describe_json_value(scalar);
  }
  bool is_null() const { return kind == Kind::Scalar && scalar.is_null(); }
  bool is_string() const { return kind == Kind::Scalar && scalar.is_string(); }
  const std::string& text() const { return scalar.get_ref<const std::string&>(); }
};

struct Member {
  std::string key;
  Node value;
};

Json to_json(const Node& node) {
  switch (node.kind) {
  case Node::Kind::Scalar:
    return node.scalar;
  case Node::Kind::Array: {
    Json array = Json::array();
    for (const Node& element : node.elements) {
      array.push_back(to_json(element));
    }
    return array;
  }
  case Node::Kind::Object: {
    Json object = Json::object();
    for (const auto& [key, value] : node.members) {
      object[key] = to_json(value);
    }
    return object;
  }
  }
  return Json();
}

// clang-tidy finds a possible throw in the JSON values' implicit members (the library allocates
// while it takes nested values apart); running out of memory there ends the process, as anywhere.
// NOLINTNEXTLINE(bugprone-exception-escape)
class NodeBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return add_scalar(Json()); }
  bool boolean(bool value) { return add_scalar(Json(value)); }
  bool number_integer(number_integer_t value) { return add_scalar(Json(value)); }
  bool number_unsigned(number_unsigned_t value) { return add_scalar(Json(value)); }
  bool number_float(number_float_t value, const string_t&) { return add_scalar(Json(value)); }
  bool string(string_t& value) { return add_scalar(Json(std::move(value))); }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Node::Kind::Object); }
  bool key(string_t& name) {
    stack_.back()->members.push_back(Member{std::move(name), Node()});
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Kind::Array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    error_ = error.what();
    return false;
  }

  Node& root() { return root_; }
  const std::string& error() const { return error_; }

 private:
  // The slot the next value fills: the root, a new array element, or the last key's value.
  Node* next_slot() {
    if (stack_.empty()) {
      return &root_;
    }
    Node* container = stack_.back();
    if (container->kind == Node::Kind::Array) {
      return &container->elements.emplace_back();
    }
    return &container->members.back().value;
  }
  bool add_scalar(Json value) {
    next_slot()->scalar = std::move(value);
    return true;
  }
  bool open(Node::Kind kind) {
    Node* slot = next_slot();
    slot->kind = kind;
    // Children are only ever appended to the innermost open container, so pointers to the
    // outer ones stay valid.
    stack_.push_back(slot);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  Node root_;
  std::vector<Node*> stack_;
  std::string error_;
};

// nlohmann's texts start with an identifier such as "[json.exception.parse_error.101] ", and
// quote the bytes last read as they came: an ill-formed UTF-8 sequence from the body is
// replaced, so the error is UTF-8 text wherever it is printed or written as JSON.
std::string decoding_error_text(std::string text) {
  if (text.starts_with("[json.exception.")) {
    const std::size_t end = text.find("] ");
    if (end != std::string::npos) {
      text.erase(0, end + 2);
    }
  }
  return Json::parse(updater::json_quoted(text)).get<std::string>();
}

Result<Url> read_absolute_url(const Node& value) {
  if (!value.is_string()) {
    return updater::invalid_type_described(value.describe(), "a string");
  }
  auto url = Url::parse(value.text());
  if (!url) {
    return updater::invalid_value_string(value.text(),
                                         "an absolute URL (" + url.error().message + ")");
  }
  return url;
}

struct PlatformEntry {
  Url url;
  std::string signature;
};

Result<PlatformEntry> read_platform_entry(const Node& value) {
  if (value.kind != Node::Kind::Object) {
    return updater::invalid_type_described(value.describe(), "a platform entry map");
  }
  std::optional<Url> url;
  std::optional<std::string> signature;
  for (const auto& [key, member] : value.members) {
    if (key == "url") {
      if (url) {
        return updater::duplicate_field("url");
      }
      auto parsed = read_absolute_url(member);
      if (!parsed) {
        return parsed.error();
      }
      url = std::move(*parsed);
    } else if (key == "signature") {
      if (signature) {
        return updater::duplicate_field("signature");
      }
      if (!member.is_string()) {
        return updater::invalid_type_described(member.describe(), "a string");
      }
      signature = member.text();
    }
  }
  if (!url) {
    return updater::missing_field("url");
  }
  if (!signature) {
    return updater::missing_field("signature");
  }
  return PlatformEntry{std::move(*url), std::move(*signature)};
}

// What the members say, each optional level meaning "present" then "not null".
struct Manifest {
  std::optional<Version> version;
  std::optional<std::optional<std::string>> notes;
  std::optional<std::optional<std::string>> pub_date;
  std::optional<std::optional<std::vector<std::pair<std::string, PlatformEntry>>>> platforms;
  std::optional<std::optional<Url>> url;
  std::optional<std::optional<std::string>> signature;
};

Result<std::optional<std::string>> read_optional_string(const Node& value) {
  if (value.is_null()) {
    return std::optional<std::string>();
  }
  if (!value.is_string()) {
    return updater::invalid_type_described(value.describe(), "a string");
  }
  return std::optional<std::string>(value.text());
}

Result<Version> read_version(const Node& value) {
  if (!value.is_string()) {
    return updater::invalid_type_described(value.describe(), "a string");
  }
  std::string_view text = value.text();
  while (text.starts_with('v')) {
    text.remove_prefix(1);
  }
  auto version = parse_version(text);
  if (!version) {
    return make_error("invalid semantic version " + updater::json_quoted(value.text()) + ": " +
                      version.error().message);
  }
  return version;
}

// Reads the members in document order, so the first problem met is the one reported.
Result<Manifest> read_members(const Node& root) {
  if (root.kind != Node::Kind::Object) {
    return updater::invalid_type_described(root.describe(), "an update manifest map");
  }
  Manifest manifest;
  for (const auto& [key, value] : root.members) {
    if (key == "version" || key == "name") {
      // "name" is another spelling of "version"; the two together are one field given twice.
      if (manifest.version) {
        return updater::duplicate_field("version");
      }
      auto version = read_version(value);
      if (!version) {
        return version.error();
      }
      manifest.version = std::move(*version);
    } else if (key == "notes" || key == "pub_date" || key == "signature") {
      auto& field = key == "notes"      ? manifest.notes
                    : key == "pub_date" ? manifest.pub_date
                                        : manifest.signature;
      if (field) {
        return updater::duplicate_field(key);
      }
      auto text = read_optional_string(value);
      if (!text) {
        return text.error();
      }
      field = std::move(*text);
    } else if (key == "url") {
      if (manifest.url) {
        return updater::duplicate_field("url");
      }
      if (value.is_null()) {
        manifest.url.emplace();
      } else {
        auto url = read_absolute_url(value);
        if (!url) {
          return url.error();
        }
        manifest.url.emplace(std::move(*url));
      }
    } else if (key == "platforms") {
      if (manifest.platforms) {
        return updater::duplicate_field("platforms");
      }
      if (value.is_null()) {
        manifest.platforms.emplace();
        continue;
      }
      if (value.kind != Node::Kind::Object) {
        return updater::invalid_type_described(value.describe(), "a map");
      }
      std::vector<std::pair<std::string, PlatformEntry>> entries;
      for (const auto& [platform, entry_value] : value.members) {
        auto entry = read_platform_entry(entry_value);
        if (!entry) {
          return entry.error();
        }
        entries.emplace_back(platform, std::move(*entry));
      }
      manifest.platforms.emplace(std::move(entries));
    }
  }
  return manifest;
}

bool has_value(const auto& field) { return field.has_value() && field->has_value(); }

}  // namespace

Result<std::optional<AvailableUpdate>>
read_update_manifest(std::string_view body, const Version& current, std::string_view target) {
  // The tree is freed (and copied into the raw manifest) recursively, on a worker thread.
  NestingLimited<NodeBuilder> builder;
  if (!Json::sax_parse(body.begin(), body.end(), &builder)) {
    return make_error(
        "error decoding response body: " +
        (builder.too_deep() ? json_nesting_error() : decoding_error_text(builder.error())));
  }
  const Node& root = builder.root();

  auto read = read_members(root);
  if (!read) {
    return read.error();
  }
  Manifest& manifest = *read;

  if (!manifest.version) {
    return updater::missing_field("version");
  }
  if (has_value(manifest.pub_date)) {
    if (auto valid = detail::check_rfc3339_date_time(**manifest.pub_date); !valid) {
      return make_error("invalid value for `pub_date`: " + valid.error().message);
    }
  }
  const bool use_platforms = has_value(manifest.platforms);
  if (!use_platforms) {
    if (!has_value(manifest.url)) {
      return make_error("the `url` field was not set on the updater response");
    }
    if (!has_value(manifest.signature)) {
      return make_error("the `signature` field was not set on the updater response");
    }
  }

  if (compare_versions(*manifest.version, current) != std::strong_ordering::greater) {
    return std::optional<AvailableUpdate>();
  }

  AvailableUpdate update;
  if (use_platforms) {
    const PlatformEntry* selected = nullptr;
    // A key given twice counts with its last entry, as in the raw manifest.
    for (const auto& [platform, entry] : **manifest.platforms) {
      if (platform == target) {
        selected = &entry;
      }
    }
    if (selected == nullptr) {
      return make_error("the platform \"" + std::string(target) +
                        "\" was not found in the response's \"platforms\" object");
    }
    update.download_url = selected->url;
    update.signature = selected->signature;
  } else {
    update.download_url = **manifest.url;
    update.signature = **manifest.signature;
  }
  update.current_version = current.to_string();
  update.version = manifest.version->to_string();
  if (manifest.notes) {
    update.notes = *manifest.notes;
  }
  if (manifest.pub_date) {
    update.pub_date = *manifest.pub_date;
  }
  update.target = std::string(target);
  update.raw_json = to_json(root);
  return std::optional<AvailableUpdate>(std::move(update));
}

}  // namespace shell
