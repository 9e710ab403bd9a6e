/*
 * Builds the program's permission tables from three parts: the plug-in manifests from
 * build_permission_manifests, a grant table that opens each listed command to local pages of the
 * main window, and the opener's plug-in scope made of the default URL patterns. The grant keys are
 * kept already resolved in a sorted array rather than being derived from the manifests' default
 * sets at run time. All parts are moved into shell::build_permission_tables, with two empty
 * arguments passed between the grants and the plug-in scopes.
 */
#include "configuration/granted_commands.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configuration/configuration_record.hpp"
#include "configuration/permission_manifests.hpp"
#include "shell/runtime.hpp"

namespace {

using shell::CommandGrant;
using shell::CommandGrantTable;
using shell::GrantOrigin;
using shell::Json;
using shell::ScopeLists;

// What the default sets of "core", "opener" and "updater" resolve to, already resolved, in byte
// order of the keys so that each insertion lands at the end of the map. A unit test resolves the
// sets from the manifest table and checks that it still gives exactly this list.
constexpr std::string_view granted_command_keys[] = {
    "plugin:app|name",
    "plugin:app|shell_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|install",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|theme",
    "plugin:window|title",
};

// Builds one grant with origin kind Local and a single window pattern compiled from
// main_window_label. The function runs once per command key, so the pattern is compiled again for
// every key and each key owns a separate grant.
CommandGrant local_main_window_grant() {
  auto pattern = shell::compile_window_pattern(main_window_label);
  if (!pattern) {
    // A pattern that does not compile is fatal at start-up, rather than leaving commands without a
    // grant.
    shell::fatal_stop("window pattern of the permission grant: " + pattern.error().message);
  }
  CommandGrant grant;
  grant.origin.kind = GrantOrigin::Kind::Local;
  grant.window_patterns.push_back(std::move(pattern.value()));
  return grant;
}

}  // namespace

shell::PermissionTables build_app_permission_tables() {
  shell::ManifestTable manifests = build_permission_manifests();

  CommandGrantTable granted;
  // Using end() as the hint depends on the array's byte order: each key sorts after all keys
  // inserted so far. A duplicated key would keep one entry, holding the grant from its last
  // insertion.
  for (std::string_view key : granted_command_keys) {
    granted.insert_or_assign(granted.end(), std::string(key),
                             std::vector<CommandGrant>{local_main_window_grant()});
  }

  ScopeLists opener_scope;
  // Each pattern becomes the object {"url": pattern}. This is the same shape add_opener_url_scope
  // puts into allow-default-urls, so the grant's scope and the manifest's permission list the same
  // four entries in the same order.
  for (std::string_view pattern : opener_default_url_patterns) {
    opener_scope.allowed_values.push_back(Json{{"url", pattern}});
  }
  shell::PluginScopeTable plugin_scopes;
  // The key "opener" matches the manifest table key of the URL opener entry.
  plugin_scopes.emplace("opener", std::move(opener_scope));

  return shell::build_permission_tables(std::move(manifests), std::move(granted), {}, {},
                                        std::move(plugin_scopes));
}
