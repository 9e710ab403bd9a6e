/*
 * Turns the updater plug-in's JSON settings section into an UpdaterConfig and fails on the first
 * member whose type or value is wrong. parse_updater_settings reads the required pubkey first. It
 * then reads the optional insecure-transport flag, the endpoint list and the windows map, using
 * given_member so that an absent member and a null one are treated alike. read_string_array and
 * read_install_mode check the nested values. Each error is returned as soon as it is found, so a
 * partly filled config is never returned. After every member is read, the endpoints are checked
 * together with the flag.
 */
#include <optional>
#include <string>

#include "shell/updater.hpp"
#include "updater/json_errors.hpp"
#include "updater/secure_endpoint.hpp"

namespace shell {
namespace {

// A member that is absent or null counts as not given.
const Json* given_member(const Json& object, std::string_view name) {
  const Json* member = get_json_member(object, name);
  // Folding null into absent makes a section with explicit nulls parse the same as one that omits
  // those members. For pubkey, it also means null is reported as a missing field rather than as
  // the wrong type.
  return member == nullptr || member->is_null() ? nullptr : member;
}

Result<std::vector<std::string>> read_string_array(const Json& value) {
  if (!value.is_array()) {
    return updater::invalid_type(value, "a sequence of strings");
  }
  std::vector<std::string> texts;
  // Stops at the first element that is not a string, so the error names that element and no
  // partial vector comes back. An empty array gives an empty vector.
  for (const Json& element : value) {
    if (!element.is_string()) {
      return updater::invalid_type(element, "a string");
    }
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

Result<WindowsInstallMode> read_install_mode(const Json& value) {
  if (!value.is_string()) {
    return updater::invalid_type(value, "a string");
  }
  const auto& text = value.get_ref<const std::string&>();
  // The match is exact and case-sensitive, so "Quiet" falls through to the unknown-variant error.
  if (text == "basicUi") {
    return WindowsInstallMode::BasicUi;
  }
  if (text == "quiet") {
    return WindowsInstallMode::Quiet;
  }
  if (text == "passive") {
    return WindowsInstallMode::Passive;
  }
  return make_error("unknown variant `" + text +
                    "`, expected one of `basicUi`, `quiet`, `passive`");
}

}  // namespace

Result<UpdaterConfig> parse_updater_settings(const Json& section) {
  if (!section.is_object()) {
    return updater::invalid_type(section, "the updater settings object");
  }
  UpdaterConfig config;

  // pubkey is the only required member; every other member keeps its UpdaterConfig default when
  // absent or null.
  const Json* pubkey = given_member(section, "pubkey");
  if (pubkey == nullptr) {
    return updater::missing_field("pubkey");
  }
  if (!pubkey->is_string()) {
    return updater::invalid_type(*pubkey, "a string");
  }
  config.pubkey = pubkey->get<std::string>();

  // The flag must be read before the final check, which takes its value as an argument.
  if (const Json* flag = given_member(section, "dangerousInsecureTransportProtocol")) {
    if (!flag->is_boolean()) {
      return updater::invalid_type(*flag, "a boolean");
    }
    config.dangerous_insecure_transport_protocol = flag->get<bool>();
  }

  if (const Json* endpoints = given_member(section, "endpoints")) {
    auto texts = read_string_array(*endpoints);
    if (!texts) {
      return texts.error();
    }
    for (const std::string& text : *texts) {
      // On the first entry that does not parse, the error carries the entry's text and the
      // parser's message. Endpoints already pushed are lost with config.
      auto url = Url::parse(text);
      if (!url) {
        return updater::invalid_value_string(text, "an absolute URL (" + url.error().message + ")");
      }
      config.endpoints.push_back(std::move(*url));
    }
  }

  // installMode and installerArgs are each optional, so an empty windows map leaves both defaults
  // in place.
  if (const Json* windows = given_member(section, "windows")) {
    if (!windows->is_object()) {
      return updater::invalid_type(*windows, "a map");
    }
    if (const Json* mode = given_member(*windows, "installMode")) {
      auto parsed = read_install_mode(*mode);
      if (!parsed) {
        return parsed.error();
      }
      config.windows_install_mode = *parsed;
    }
    if (const Json* args = given_member(*windows, "installerArgs")) {
      auto texts = read_string_array(*args);
      if (!texts) {
        return texts.error();
      }
      config.windows_installer_args = std::move(*texts);
    }
  }

  // The same rule as for endpoints set later, so a configured list cannot bypass it.
  if (auto secure = updater::check_secure_endpoints(config.endpoints,
                                                    config.dangerous_insecure_transport_protocol);
      !secure) {
    // The check runs even when endpoints was absent, so it always sees whatever list config holds
    // at this point.
    return secure.error();
  }
  return config;
}

}  // namespace shell
