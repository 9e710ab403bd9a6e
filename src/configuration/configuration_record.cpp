/*
 * Assembles the program's compiled-in ConfigurationRecord from constants: product name,
 * identifier, one main window, start addresses, bundle icons, the updater plug-in's JSON section,
 * package identity, window icon, page scripts and permission tables. Each helper builds one part.
 * parse_site_root and package_identity call shell::fatal_stop when a compiled-in constant fails to
 * parse, instead of returning an error. build_configuration_record takes no input and has no
 * failure result.
 */
#include "configuration/configuration_record.hpp"

#include "configuration/granted_commands.hpp"
#include "embedded/zentrova_icon_rgba.hpp"
#include "shell/page_scripts.hpp"
#include "shell/runtime.hpp"

namespace {

shell::Url parse_site_root() {
  auto parsed = shell::Url::parse(site_root_url);
  // A bad compiled-in root stops start-up instead of leaving the start addresses unset.
  if (!parsed)
    shell::fatal_stop("the compiled-in site root is not a URL: " + parsed.error().message);
  return parsed.value();
}

shell::WindowSettings main_window_settings() {
  shell::WindowSettings window;
  window.label = main_window_label;
  window.url = "index.html";
  window.create = true;
  window.title = "Zentrova";
  window.width = 1268;
  window.height = 768;
  return window;
}

// The section has the shape parse_updater_settings reads: a pubkey string, a boolean flag, a
// string array of endpoints and a windows map whose installMode is "passive". With the endpoint
// array empty, the endpoint loop there adds nothing.
shell::Json updater_settings() {
  shell::Json section = shell::Json::object();
  section["dangerousInsecureTransportProtocol"] = true;
  section["endpoints"] = shell::Json::array();
  section["pubkey"] = updater_public_key;
  section["windows"] = shell::Json{{"installMode", "passive"}};
  return section;
}

shell::PackageIdentity package_identity() {
  // The version is parsed from a second copy of the text, which is dropped after parsing.
  std::string version_text = program_version;
  // The parsed version is moved into the package below, so the error branch is the only place the
  // failed result is read.
  auto version = shell::parse_version(version_text);
  if (!version)
    shell::fatal_stop("the compiled-in version does not parse: " + version.error().message);
  shell::PackageIdentity package;
  package.name = "Zentrova";
  package.version = std::move(version.value());
  package.authors = "you";
  package.description = "Zentrova";
  package.crate_name = "zentrova";
  return package;
}

}  // namespace

shell::ConfigurationRecord build_configuration_record() {
#ifdef ZENTROVA_FORCE_CONFIGURATION_FAILURE
  // With this macro defined, the build stops here before any field of the record is set.
  shell::fatal_stop("configuration failure forced by this test build");
#endif
  shell::ConfigurationRecord record;
  record.product_name = "Zentrova";
  record.version = program_version;
  record.identifier = "com.zentrova.app";
  record.windows.push_back(main_window_settings());
  // The root is parsed once per field, so each address gets its own Url value.
  record.dev_start_address = parse_site_root();
  record.start_address = parse_site_root();
  record.with_global_api = true;
  record.bundle.active = true;
  record.bundle.icon = {"icons/icon.icns", "icons/icon.ico"};
  // The updater's settings are stored as raw JSON under the key "updater" and are not turned into
  // an UpdaterConfig here.
  record.plugins["updater"] = updater_settings();
  record.package = package_identity();
  // The pixel data is paired with a fixed size of 256 by 256.
  record.default_window_icon = shell::IconImage{zentrova_icon_rgba(), 256, 256};
  record.plugin_page_scripts = {shell::opener_page_api_script(), shell::updater_page_api_script()};
  record.permissions = build_app_permission_tables();
  return record;
}
