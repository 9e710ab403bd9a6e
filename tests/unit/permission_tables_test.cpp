/*
 * Checks the manifest table built by build_permission_manifests and the application permission
 * tables built by build_app_permission_tables. The first group fixes the manifest keys, the
 * permission counts, the allow/deny naming rule, the default-set descriptions and the opener scope
 * schema byte for byte. resolve_default_set and resolve_permission then expand the default sets of
 * "core", "opener" and "updater" from the manifests into command keys and scopes. The granted
 * commands must equal that expansion exactly, with one local grant per key limited to window
 * "main".
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "configuration/granted_commands.hpp"
#include "configuration/permission_manifests.hpp"
#include "shell/permissions.hpp"

namespace {

using shell::Json;
using shell::ManifestTable;
using shell::Permission;

// Map iteration is byte-ordered, so "core" comes before "core:app" because it is a prefix of it.
// Every entry has a default set named "default" and no other permission sets, and only "opener"
// has a global scope schema.
TEST(PermissionManifests, TwelveEntriesInByteOrder) {
  const ManifestTable table = build_permission_manifests();
  const std::vector<std::string> expected = {
      "core",           "core:app",  "core:event",   "core:image",  "core:menu", "core:path",
      "core:resources", "core:tray", "core:webview", "core:window", "opener",    "updater"};
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : table) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, expected);
  EXPECT_FALSE(table.contains("__app-acl__"));
  for (const auto& [key, manifest] : table) {
    ASSERT_TRUE(manifest.default_set.has_value()) << key;
    EXPECT_EQ(manifest.default_set->identifier, "default") << key;
    EXPECT_TRUE(manifest.permission_sets.empty()) << key;
    EXPECT_EQ(manifest.global_scope_schema.has_value(), key == "opener") << key;
  }
  // "core" has no permissions of its own; its default set only names the default sets of the other
  // core entries.
  EXPECT_TRUE(table.at("core").permissions.empty());
}

// "core" is left out because it has zero permissions. The counts add up to
// 14+8+10+44+16+2+22+34+146+7+8 = 311. All are even except opener's 7, which is three allow/deny
// pairs plus allow-default-urls.
TEST(PermissionManifests, PermissionCountsFollowTheCommandLists) {
  const struct {
    std::string_view entry;
    std::size_t permissions;
  } cases[] = {
      {"core:app", 14},     {"core:event", 8},     {"core:image", 10}, {"core:menu", 44},
      {"core:path", 16},    {"core:resources", 2}, {"core:tray", 22},  {"core:webview", 34},
      {"core:window", 146}, {"opener", 7},         {"updater", 8},
  };
  const ManifestTable table = build_permission_manifests();
  std::size_t total = 0;
  for (const auto& c : cases) {
    const auto& permissions = table.at(std::string(c.entry)).permissions;
    EXPECT_EQ(permissions.size(), c.permissions) << c.entry;
    total += permissions.size();
  }
  EXPECT_EQ(total, 311U);
}

// Replaces every underscore and leaves other characters unchanged, e.g.
// "set_show_menu_on_left_click" becomes "set-show-menu-on-left-click".
std::string hyphenated(std::string text) {
  for (char& c : text) {
    if (c == '_') {
      c = '-';
    }
  }
  return text;
}

// Every command named by a permission has its allow and deny pair, built by the naming rule.
TEST(PermissionManifests, EveryCommandHasAllowAndDenyByTheNamingRule) {
  const ManifestTable table = build_permission_manifests();
  // Commands from both the allowed and denied lists go into one set, so a command named by several
  // permissions is counted once.
  for (const auto& [key, manifest] : table) {
    std::set<std::string> commands;
    for (const auto& [identifier, permission] : manifest.permissions) {
      // The map key must equal the identifier stored in the permission.
      EXPECT_EQ(identifier, permission.identifier);
      ASSERT_TRUE(permission.description.has_value()) << identifier;
      EXPECT_FALSE(permission.scope_denied.has_value()) << identifier;
      for (const auto& command : permission.commands_allowed) {
        commands.insert(command);
      }
      for (const auto& command : permission.commands_denied) {
        commands.insert(command);
      }
    }
    // Each distinct command accounts for exactly two permissions, its allow and its deny.
    std::size_t rule_permissions = 0;
    for (const std::string& command : commands) {
      const Permission& allow = manifest.permissions.at("allow-" + hyphenated(command));
      EXPECT_EQ(allow.commands_allowed, std::vector<std::string>{command});
      EXPECT_TRUE(allow.commands_denied.empty()) << command;
      EXPECT_FALSE(allow.scope_allowed.has_value()) << command;
      EXPECT_EQ(allow.description,
                "Enables the " + command + " command without any pre-configured scope.");
      const Permission& deny = manifest.permissions.at("deny-" + hyphenated(command));
      EXPECT_TRUE(deny.commands_allowed.empty()) << command;
      EXPECT_EQ(deny.commands_denied, std::vector<std::string>{command});
      EXPECT_FALSE(deny.scope_allowed.has_value()) << command;
      EXPECT_EQ(deny.description,
                "Denies the " + command + " command without any pre-configured scope.");
      rule_permissions += 2;
    }
    // Opener's one extra permission is allow-default-urls, which names no command and grants only
    // a scope; e.g. opener's 7 is 2×3+1.
    const std::size_t outside_rule = key == "opener" ? 1 : 0;
    EXPECT_EQ(manifest.permissions.size(), rule_permissions + outside_rule) << key;
  }

  // Spot checks showing that every underscore is hyphenated, not only the first, and that
  // mixed-case words stay as written.
  const auto& tray = table.at("core:tray").permissions;
  const Permission& left_click = tray.at("allow-set-show-menu-on-left-click");
  EXPECT_EQ(left_click.commands_allowed, std::vector<std::string>{"set_show_menu_on_left_click"});
  EXPECT_TRUE(tray.contains("deny-set-show-menu-on-left-click"));
  EXPECT_TRUE(table.at("core:menu").permissions.contains("allow-set-as-windows-menu-for-nsapp"));

  // Pins the byte order around "allow-shell-version": "set-" sorts before "shell" ('e' < 'h'), and
  // "shell" before "version" ('s' < 'v'), with no key in between.
  const auto& app = table.at("core:app").permissions;
  const auto shell_version = app.find("allow-shell-version");
  ASSERT_NE(shell_version, app.end());
  EXPECT_EQ(std::next(app.find("allow-set-app-theme")), shell_version);
  EXPECT_EQ(std::next(shell_version), app.find("allow-version"));
}

// The grant is scope only. Its scope order is mailto, tel, http, https, while the description
// lists https before http.
TEST(PermissionManifests, OpenerDefaultUrlsPermission) {
  const ManifestTable table = build_permission_manifests();
  const Permission& urls = table.at("opener").permissions.at("allow-default-urls");
  EXPECT_EQ(urls.description,
            "This enables opening `mailto:`, `tel:`, `https://` and `http://` urls using their "
            "default application.");
  EXPECT_TRUE(urls.commands_allowed.empty());
  EXPECT_TRUE(urls.commands_denied.empty());
  ASSERT_TRUE(urls.scope_allowed.has_value());
  const std::vector<Json> expected = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                      Json{{"url", "http://*"}}, Json{{"url", "https://*"}}};
  EXPECT_EQ(*urls.scope_allowed, expected);
  EXPECT_FALSE(urls.scope_denied.has_value());
}

// Descriptions are compared byte for byte, including embedded and trailing newlines.
TEST(PermissionManifests, DefaultSetDescriptions) {
  const std::string core_description = "Default core plugins set which includes:\n"
                                       "- 'core:path:default'\n"
                                       "- 'core:event:default'\n"
                                       "- 'core:window:default'\n"
                                       "- 'core:webview:default'\n"
                                       "- 'core:app:default'\n"
                                       "- 'core:image:default'\n"
                                       "- 'core:resources:default'\n"
                                       "- 'core:menu:default'\n"
                                       "- 'core:tray:default'\n";
  const struct {
    std::string_view entry;
    std::string description;
  } cases[] = {
      {"core", core_description},
      {"core:app", "Default permissions for the plugin."},
      {"core:window", "Default permissions for the plugin."},
      {"opener",
       "This permission set allows opening `mailto:`, `tel:`, `https://` and `http://` urls using "
       "their default application\n"
       "as well as reveal file in directories using default file explorer"},
      {"updater", "This permission set configures which kind of\n"
                  "updater functions are exposed to the frontend.\n\n"
                  "#### Granted Permissions\n\n"
                  "The full workflow from checking for updates to installing them\n"
                  "is enabled.\n\n"},
  };
  const ManifestTable table = build_permission_manifests();
  for (const auto& c : cases) {
    EXPECT_EQ(table.at(std::string(c.entry)).default_set->description, c.description) << c.entry;
  }
  // 250 bytes: a 41-byte header line plus nine lines that each add 5 bytes ("- '" and "'\n") to
  // names totalling 164 bytes.
  EXPECT_EQ(core_description.size(), 250U);
  // The member order follows the description's list, not alphabetical order.
  const std::vector<std::string> core_members = {
      "core:path:default",      "core:event:default", "core:window:default",
      "core:webview:default",   "core:app:default",   "core:image:default",
      "core:resources:default", "core:menu:default",  "core:tray:default"};
  EXPECT_EQ(table.at("core").default_set->members, core_members);
  EXPECT_EQ(table.at("core:app").default_set->members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version"}));
  EXPECT_EQ(table.at("opener").default_set->members,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir",
                                      "allow-default-urls"}));
  EXPECT_EQ(table.at("updater").default_set->members,
            (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                      "allow-download-and-install"}));
}

// Iterating items() must yield the members in the written order, so the Json value has to keep
// insertion order.
TEST(PermissionManifests, OpenerScopeSchema) {
  const ManifestTable table = build_permission_manifests();
  const Json& schema = *table.at("opener").global_scope_schema;
  std::vector<std::string> members;
  for (const auto& [name, value] : schema.items()) {
    members.push_back(name);
  }
  EXPECT_EQ(members,
            (std::vector<std::string>{"$schema", "title", "description", "anyOf", "definitions"}));
  EXPECT_EQ(schema["$schema"], "http://json-schema.org/draft-07/schema#");
  EXPECT_EQ(schema["title"], "OpenerScopeEntry");
  EXPECT_EQ(schema["description"], "Opener scope entry.");
  ASSERT_EQ(schema["anyOf"].size(), 2U);

  // Each row gives the index into "anyOf", the required property key, the start of that property's
  // description, and the description of the "app" property.
  const struct {
    std::size_t form;
    std::string_view key;
    std::string_view description_start;
    std::string_view app_description;
  } forms[] = {
      {0, "url",
       "A URL that can be opened by the webview when using the Opener APIs.\n\n"
       "Wildcards can be used following the UNIX glob pattern.\n\n"
       "Examples:\n\n"
       "- \"https://*\" : allows all HTTPS origin\n\n- ",
       "An application to open this url with, for example: firefox."},
      {1, "path",
       "A path that can be opened by the webview when using the Opener APIs.\n\n"
       "The pattern can start with a variable that resolves to a system base directory. The "
       "variables are: `$AUDIO`, `$CACHE`, `$CONFIG`, `$DATA`, `$LOCALDATA`, `$DESKTOP`, "
       "`$DOCUMENT`, `$DOWNLOAD`, `$EXE`, `$FONT`, `$HOME`, `$PICTURE`, `$PUBLIC`, `$RUNTIME`, "
       "`$TEMPLATE`, `$VIDEO`, `$RESOURCE`, `$APP`, `$LOG`, `$TEMP`, `$APPCONFIG`, `$APPDATA`, "
       "`$APPLOCALDATA`, `$APPCACHE`, `$APPLOG`.",
       "An application to open this path with, for example: xdg-open."},
  };
  for (const auto& f : forms) {
    const Json& form = schema["anyOf"][f.form];
    const std::string key(f.key);
    EXPECT_EQ(form["type"], "object") << key;
    EXPECT_EQ(form["required"], Json::array({key}));
    ASSERT_EQ(form["properties"].size(), 2U) << key;
    const Json& property = form["properties"][key];
    EXPECT_EQ(property["type"], "string") << key;
    const std::string description = property["description"].get<std::string>();
    // rfind with start position 0 is a starts-with test.
    EXPECT_EQ(description.rfind(f.description_start, 0), 0U) << description;
    const Json& app = form["properties"]["app"];
    EXPECT_EQ(app["allOf"], Json::parse(R"([{"$ref": "#/definitions/Application"}])"));
    EXPECT_EQ(app["description"], f.app_description);
  }
  const std::string url_description =
      schema["anyOf"][0]["properties"]["url"]["description"].get<std::string>();
  // Counts non-overlapping "\n\n- " separators. The checked prefix already holds two, so 3 means
  // exactly one more example item follows.
  std::size_t items = 0;
  for (std::size_t at = url_description.find("\n\n- "); at != std::string::npos;
       at = url_description.find("\n\n- ", at + 1)) {
    ++items;
  }
  EXPECT_EQ(items, 3U) << url_description;

  // The shared Application definition is compared as a whole, including the order of its three
  // anyOf forms.
  EXPECT_EQ(schema["definitions"], Json::parse(R"({"Application": {
      "description": "Opener scope application.",
      "anyOf": [
        {"type": "null", "description": "Open in default application."},
        {"type": "boolean", "description": "If true, allow open with any application."},
        {"type": "string", "description": "Allow specific application to open with."}]}})"));
}

// What the three default sets allow, resolved from the manifest table the way the shell's
// permission resolution would: the written-out grant has to stay exactly this.
struct Resolved {
  // Keys shaped "plugin:<name>|<command>". A set, so they come out sorted and without duplicates
  // for comparison with the granted table.
  std::set<std::string> command_keys;
  // Keyed by plugin name without the "core:" prefix; entries are appended in resolution order and
  // duplicates are kept.
  std::map<std::string, std::vector<Json>> plugin_scopes;
};

// Looks up one permission and records what it allows; the test fails if it denies anything. For
// example, entry "core:window" with command "title" becomes plugin "window" (substr(5) drops
// "core:") and key "plugin:window|title". A missing entry or identifier makes at() throw.
void resolve_permission(const ManifestTable& table, const std::string& entry,
                        const std::string& identifier, Resolved& resolved) {
  const Permission& permission = table.at(entry).permissions.at(identifier);
  EXPECT_TRUE(permission.commands_denied.empty()) << identifier;
  EXPECT_FALSE(permission.scope_denied.has_value()) << identifier;
  const std::string plugin = entry.starts_with("core:") ? entry.substr(5) : entry;
  for (const std::string& command : permission.commands_allowed) {
    resolved.command_keys.insert("plugin:" + plugin + "|" + command);
  }
  if (permission.scope_allowed) {
    auto& scope = resolved.plugin_scopes[plugin];
    scope.insert(scope.end(), permission.scope_allowed->begin(), permission.scope_allowed->end());
  }
}

// Only inside "core" are members such as "core:path:default" treated as references: the
// 8-character ":default" is cut off, giving "core:path", and that entry's default set is expanded
// recursively. All other members are permission identifiers of the same entry.
void resolve_default_set(const ManifestTable& table, const std::string& entry, Resolved& resolved) {
  for (const std::string& member : table.at(entry).default_set->members) {
    if (entry == "core" && member.starts_with("core:") && member.ends_with(":default")) {
      resolve_default_set(table, member.substr(0, member.size() - 8), resolved);
    } else {
      resolve_permission(table, entry, member, resolved);
    }
  }
}

// The granted table is iterated in key order and must equal the sorted resolved set element for
// element, 89 keys in all.
TEST(GrantedCommands, EqualWhatTheThreeDefaultSetsResolveTo) {
  const ManifestTable manifests = build_permission_manifests();
  Resolved resolved;
  for (const std::string entry : {"core", "opener", "updater"}) {
    resolve_default_set(manifests, entry, resolved);
  }

  const shell::PermissionTables tables = build_app_permission_tables();
  std::vector<std::string> granted_keys;
  for (const auto& [key, grants] : tables.granted_commands()) {
    granted_keys.push_back(key);
  }
  EXPECT_EQ(granted_keys.size(), 89U);
  EXPECT_EQ(granted_keys,
            std::vector<std::string>(resolved.command_keys.begin(), resolved.command_keys.end()));

  // Per-plugin counts: 3+4+5+22+2+8+1+11+4+4+25 = 89, matching the total above.
  const std::map<std::string, std::size_t> expected_counts = {
      {"app", 3},       {"event", 4}, {"image", 5},   {"menu", 22},   {"opener", 2}, {"path", 8},
      {"resources", 1}, {"tray", 11}, {"updater", 4}, {"webview", 4}, {"window", 25}};
  std::map<std::string, std::size_t> counts;
  for (const std::string& key : granted_keys) {
    // "plugin:" is 7 bytes, so for "plugin:event|listen" find('|') is 12 and substr(7, 5) gives
    // "event".
    ++counts[key.substr(7, key.find('|') - 7)];
  }
  EXPECT_EQ(counts, expected_counts);

  // Only opener's allow-default-urls carries a scope, so exactly one plugin scope results, and it
  // has no denied values.
  ASSERT_EQ(resolved.plugin_scopes.size(), 1U);
  const std::vector<Json> opener_urls = {Json{{"url", "mailto:*"}}, Json{{"url", "tel:*"}},
                                         Json{{"url", "http://*"}}, Json{{"url", "https://*"}}};
  EXPECT_EQ(resolved.plugin_scopes.at("opener"), opener_urls);
  ASSERT_EQ(tables.plugin_scopes().size(), 1U);
  EXPECT_EQ(tables.plugin_scopes().at("opener").allowed_values, opener_urls);
  EXPECT_TRUE(tables.plugin_scopes().at("opener").denied_values.empty());
}

// Every grant has a local origin with no URL pattern, the single window pattern "main", no web
// view patterns and no scope key. There are no refusals and no command scopes, and all 12
// manifests are passed through.
TEST(GrantedCommands, OneLocalMainWindowGrantPerKeyAndNothingElse) {
  const shell::PermissionTables tables = build_app_permission_tables();
  for (const auto& [key, grants] : tables.granted_commands()) {
    ASSERT_EQ(grants.size(), 1U) << key;
    const shell::CommandGrant& grant = grants.front();
    EXPECT_EQ(grant.origin.kind, shell::GrantOrigin::Kind::Local) << key;
    EXPECT_FALSE(grant.origin.url_pattern.has_value()) << key;
    ASSERT_EQ(grant.window_patterns.size(), 1U) << key;
    EXPECT_EQ(grant.window_patterns.front().text(), "main") << key;
    EXPECT_TRUE(grant.webview_patterns.empty()) << key;
    EXPECT_FALSE(grant.scope_key.has_value()) << key;
  }
  EXPECT_TRUE(tables.refused_commands().empty());
  EXPECT_TRUE(tables.command_scopes().empty());
  EXPECT_EQ(tables.manifests().size(), 12U);
}

}  // namespace
