/*
 * Builds the permission manifest table for the core plug-ins, the URL opener and the updater.
 * plugin_manifest expands each PluginEntry into an allow and a deny permission per command. It
 * also adds a default set that lists the allow identifiers of the entry's default commands. The
 * "core" manifest holds only a default set that refers to the core plug-ins' own default sets.
 * build_permission_manifests picks each entry's description. For the opener, it then adds the URL
 * scope permission and scope schema after the generic expansion, because that step appends to the
 * default set plugin_manifest creates.
 */
#include "configuration/permission_manifests.hpp"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using shell::Json;
using shell::ManifestTable;
using shell::Permission;
using shell::PermissionManifest;
using shell::PermissionSet;

using Names = std::vector<std::string_view>;

// Description of the default set for every plug-in entry except "opener" and "updater", which get
// their own text.
constexpr std::string_view plugin_default_description = "Default permissions for the plugin.";

// One plug-in entry: its commands (each gives an allow and a deny permission) and the commands
// whose allow permissions make up its default set, in member order.
struct PluginEntry {
  // Manifest table key such as "core:app". It is also compared with "opener" and "updater" to
  // choose the description and the extra opener step.
  std::string_view key;
  // The full command list; each name yields one allow and one deny permission, so core:webview's
  // 17 commands give 34 permissions.
  Names commands;
  // Not checked against commands. Each name is only turned into an allow identifier, and the
  // list's own order is kept in the set.
  Names default_commands;
};

// Identifiers use hyphens where command names use underscores, so "remove_at" becomes "remove-at".
// All other characters are kept unchanged.
std::string identifier_part(std::string_view command) {
  std::string part(command);
  for (char& c : part) {
    if (c == '_') {
      c = '-';
    }
  }
  return part;
}

// Shared by allow_permission and the default set, so both derive the same text; "shell_version"
// gives "allow-shell-version".
std::string allow_identifier(std::string_view command) {
  return "allow-" + identifier_part(command);
}

Permission allow_permission(std::string_view command) {
  Permission permission;
  permission.identifier = allow_identifier(command);
  // The description keeps the command name with its underscores, unlike the identifier.
  permission.description =
      "Enables the " + std::string(command) + " command without any pre-configured scope.";
  // Only the allowed command list is filled; the deny permission below mirrors this with
  // commands_denied.
  permission.commands_allowed.emplace_back(command);
  return permission;
}

Permission deny_permission(std::string_view command) {
  Permission permission;
  permission.identifier = "deny-" + identifier_part(command);
  permission.description =
      "Denies the " + std::string(command) + " command without any pre-configured scope.";
  permission.commands_denied.emplace_back(command);
  return permission;
}

void add_permission(PermissionManifest& manifest, Permission permission) {
  // The identifier is copied out first, so the map key comes from its own string rather than from
  // the object being moved into the map.
  std::string identifier = permission.identifier;
  manifest.permissions.emplace(std::move(identifier), std::move(permission));
}

PermissionManifest plugin_manifest(const PluginEntry& entry, std::string_view description) {
  PermissionManifest manifest;
  for (std::string_view command : entry.commands) {
    add_permission(manifest, allow_permission(command));
    add_permission(manifest, deny_permission(command));
  }
  // The set is named "default" and starts with no members. Members follow default_commands order,
  // not command order; core:event's set starts with allow-listen, not allow-emit.
  PermissionSet default_set{"default", std::string(description), {}};
  for (std::string_view command : entry.default_commands) {
    default_set.members.push_back(allow_identifier(command));
  }
  // Every plug-in manifest gets a default set here, which add_opener_url_scope relies on when it
  // dereferences default_set.
  manifest.default_set = std::move(default_set);
  return manifest;
}

// The eleven plug-in entries in key order.
std::vector<PluginEntry> plugin_entries() {
  // A new vector is built on each call. The string_views point at literals, so the entries stay
  // valid after the function returns. Defaults can be a small part of the commands: core:webview
  // has 17 commands but 4 defaults, and the opener has 3 commands but 2 defaults.
  return {
      PluginEntry{"core:app",
                  {"app_hide", "app_show", "default_window_icon", "name", "set_app_theme",
                   "shell_version", "version"},
                  {"version", "name", "shell_version"}},
      PluginEntry{"core:event",
                  {"emit", "emit_to", "listen", "unlisten"},
                  {"listen", "unlisten", "emit", "emit_to"}},
      PluginEntry{"core:image",
                  {"from_bytes", "from_path", "new", "rgba", "size"},
                  {"new", "from_bytes", "from_path", "rgba", "size"}},
      PluginEntry{"core:menu",
                  {"append",
                   "create_default",
                   "get",
                   "insert",
                   "is_checked",
                   "is_enabled",
                   "items",
                   "new",
                   "popup",
                   "prepend",
                   "remove",
                   "remove_at",
                   "set_accelerator",
                   "set_as_app_menu",
                   "set_as_help_menu_for_nsapp",
                   "set_as_window_menu",
                   "set_as_windows_menu_for_nsapp",
                   "set_checked",
                   "set_enabled",
                   "set_icon",
                   "set_text",
                   "text"},
                  {"new",
                   "append",
                   "prepend",
                   "insert",
                   "remove",
                   "remove_at",
                   "items",
                   "get",
                   "popup",
                   "create_default",
                   "set_as_app_menu",
                   "set_as_window_menu",
                   "text",
                   "set_text",
                   "is_enabled",
                   "set_enabled",
                   "set_accelerator",
                   "set_as_windows_menu_for_nsapp",
                   "set_as_help_menu_for_nsapp",
                   "is_checked",
                   "set_checked",
                   "set_icon"}},
      PluginEntry{"core:path",
                  {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                   "resolve_directory"},
                  {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                   "basename", "is_absolute"}},
      PluginEntry{"core:resources", {"close"}, {"close"}},
      PluginEntry{"core:tray",
                  {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                   "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title",
                   "set_tooltip", "set_visible"},
                  {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip",
                   "set_title", "set_visible", "set_temp_dir_path", "set_icon_as_template",
                   "set_show_menu_on_left_click"}},
      PluginEntry{
          "core:webview",
          {"clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
           "internal_toggle_devtools", "print", "reparent", "set_webview_background_color",
           "set_webview_focus", "set_webview_position", "set_webview_size", "set_webview_zoom",
           "webview_close", "webview_hide", "webview_position", "webview_show", "webview_size"},
          {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
      PluginEntry{"core:window",
                  {"available_monitors",
                   "center",
                   "close",
                   "create",
                   "current_monitor",
                   "cursor_position",
                   "destroy",
                   "get_all_windows",
                   "hide",
                   "inner_position",
                   "inner_size",
                   "internal_toggle_maximize",
                   "is_closable",
                   "is_decorated",
                   "is_enabled",
                   "is_focused",
                   "is_fullscreen",
                   "is_maximizable",
                   "is_maximized",
                   "is_minimizable",
                   "is_minimized",
                   "is_resizable",
                   "is_visible",
                   "maximize",
                   "minimize",
                   "monitor_from_point",
                   "outer_position",
                   "outer_size",
                   "primary_monitor",
                   "request_user_attention",
                   "scale_factor",
                   "set_always_on_bottom",
                   "set_always_on_top",
                   "set_background_color",
                   "set_badge_count",
                   "set_badge_label",
                   "set_closable",
                   "set_content_protected",
                   "set_cursor_grab",
                   "set_cursor_icon",
                   "set_cursor_position",
                   "set_cursor_visible",
                   "set_decorations",
                   "set_effects",
                   "set_enabled",
                   "set_focus",
                   "set_fullscreen",
                   "set_icon",
                   "set_ignore_cursor_events",
                   "set_max_size",
                   "set_maximizable",
                   "set_min_size",
                   "set_minimizable",
                   "set_overlay_icon",
                   "set_position",
                   "set_progress_bar",
                   "set_resizable",
                   "set_shadow",
                   "set_size",
                   "set_size_constraints",
                   "set_skip_taskbar",
                   "set_theme",
                   "set_title",
                   "set_title_bar_style",
                   "set_visible_on_all_workspaces",
                   "show",
                   "start_dragging",
                   "start_resize_dragging",
                   "theme",
                   "title",
                   "toggle_maximize",
                   "unmaximize",
                   "unminimize"},
                  {"get_all_windows",
                   "scale_factor",
                   "inner_position",
                   "outer_position",
                   "inner_size",
                   "outer_size",
                   "is_fullscreen",
                   "is_minimized",
                   "is_maximized",
                   "is_focused",
                   "is_decorated",
                   "is_resizable",
                   "is_maximizable",
                   "is_minimizable",
                   "is_closable",
                   "is_visible",
                   "is_enabled",
                   "title",
                   "current_monitor",
                   "primary_monitor",
                   "monitor_from_point",
                   "available_monitors",
                   "cursor_position",
                   "theme",
                   "internal_toggle_maximize"}},
      PluginEntry{"opener",
                  {"open_path", "open_url", "reveal_item_in_dir"},
                  {"open_url", "reveal_item_in_dir"}},
      PluginEntry{"updater",
                  {"check", "download", "download_and_install", "install"},
                  {"check", "download", "install", "download_and_install"}}};
}

// The core plug-ins in the member order of the "core" default set.
constexpr std::string_view core_default_members[] = {"core:path",      "core:event", "core:window",
                                                     "core:webview",   "core:app",   "core:image",
                                                     "core:resources", "core:menu",  "core:tray"};

// The one opener permission whose identifier does not follow the allow- and deny- naming rule.
constexpr std::string_view opener_url_scope_permission = "allow-default-urls";

// Each member X becomes the reference "X:default", which is both added to the set and listed as a
// line in its description; "core:path" adds the line "- 'core:path:default'". The manifest has no
// permissions of its own, only this set.
PermissionManifest core_manifest() {
  PermissionSet default_set{"default", "Default core plugins set which includes:\n", {}};
  for (std::string_view member : core_default_members) {
    std::string reference = std::string(member) + ":default";
    default_set.description += "- '" + reference + "'\n";
    default_set.members.push_back(std::move(reference));
  }
  PermissionManifest manifest;
  manifest.default_set = std::move(default_set);
  return manifest;
}

// Returns a draft-07 JSON Schema for one opener scope entry. The entry is an object with a
// required url string or a required path string, each with an optional app that refers to the
// Application definition.
Json opener_scope_schema() {
  // Built once and copied into the app property of both the url form and the path form.
  const Json app_reference = Json::array({Json{{"$ref", "#/definitions/Application"}}});
  Json url_form = {
      {"type", "object"},
      {"required", Json::array({"url"})},
      {"properties",
       {{"url",
         {{"type", "string"},
          {"description",
           "A URL that can be opened by the webview when using the Opener APIs.\n\n"
           "Wildcards can be used following the UNIX glob pattern.\n\n"
           "Examples:\n\n"
           "- \"https://*\" : allows all HTTPS origin\n\n"
           "- \"https://*.example.com/help/index.html\" : allows the page /help/index.html on "
           "every subdomain of example.com\n\n"
           "- \"https://example.org/downloads/*\" : allows every path under /downloads/ on "
           "example.org"}}},
        {"app",
         {{"allOf", app_reference},
          {"description", "An application to open this url with, for example: firefox."}}}}}};
  Json path_form = {
      {"type", "object"},
      {"required", Json::array({"path"})},
      {"properties",
       {{"path",
         {{"type", "string"},
          {"description",
           "A path that can be opened by the webview when using the Opener APIs.\n\n"
           "The pattern can start with a variable that resolves to a system base directory. The "
           "variables are: `$AUDIO`, `$CACHE`, `$CONFIG`, `$DATA`, `$LOCALDATA`, `$DESKTOP`, "
           "`$DOCUMENT`, `$DOWNLOAD`, `$EXE`, `$FONT`, `$HOME`, `$PICTURE`, `$PUBLIC`, "
           "`$RUNTIME`, `$TEMPLATE`, `$VIDEO`, `$RESOURCE`, `$APP`, `$LOG`, `$TEMP`, "
           "`$APPCONFIG`, `$APPDATA`, `$APPLOCALDATA`, `$APPCACHE`, `$APPLOG`."}}},
        {"app",
         {{"allOf", app_reference},
          {"description", "An application to open this path with, for example: xdg-open."}}}}}};
  // Application accepts null, a boolean or a string, one per anyOf branch.
  Json application = {
      {"description", "Opener scope application."},
      {"anyOf",
       Json::array(
           {Json{{"type", "null"}, {"description", "Open in default application."}},
            Json{{"type", "boolean"}, {"description", "If true, allow open with any application."}},
            Json{{"type", "string"},
                 {"description", "Allow specific application to open with."}}})}};
  Json schema = Json::object();
  schema["$schema"] = "http://json-schema.org/draft-07/schema#";
  schema["title"] = "OpenerScopeEntry";
  schema["description"] = "Opener scope entry.";
  // Both forms are moved in only here, after each is complete, so they are not read after the
  // move.
  schema["anyOf"] = Json::array({std::move(url_form), std::move(path_form)});
  schema["definitions"] = Json{{"Application", std::move(application)}};
  return schema;
}

constexpr std::string_view opener_default_description =
    "This permission set allows opening `mailto:`, `tel:`, `https://` and `http://` urls using "
    "their default application\n"
    "as well as reveal file in directories using default file explorer";

// Used as the updater's default set description, including its trailing line breaks.
constexpr std::string_view updater_default_description =
    "This permission set configures which kind of\n"
    "updater functions are exposed to the frontend.\n"
    "\n"
    "#### Granted Permissions\n"
    "\n"
    "The full workflow from checking for updates to installing them\n"
    "is enabled.\n"
    "\n";

// The opener adds one permission outside the naming rule: the scope of addresses it may open.
void add_opener_url_scope(PermissionManifest& manifest) {
  // Unlike the generated permissions, this permission lists no commands, only an allowed scope.
  Permission default_urls;
  default_urls.identifier = std::string(opener_url_scope_permission);
  default_urls.description =
      "This enables opening `mailto:`, `tel:`, `https://` and `http://` urls using their default "
      "application.";
  // scope_allowed is given an empty vector first, because the loop below pushes through ->.
  default_urls.scope_allowed = std::vector<Json>{};
  // Same entries and order as the opener scope that build_app_permission_tables builds from this
  // array.
  for (std::string_view pattern : opener_default_url_patterns) {
    default_urls.scope_allowed->push_back(Json{{"url", pattern}});
  }
  add_permission(manifest, std::move(default_urls));
  // The permission joins the opener's default set after allow-open-url and
  // allow-reveal-item-in-dir.
  manifest.default_set->members.emplace_back(opener_url_scope_permission);
  manifest.global_scope_schema = opener_scope_schema();
}

}  // namespace

// "core" is inserted first, followed by the eleven entries, which gives twelve manifests.
shell::ManifestTable build_permission_manifests() {
  ManifestTable table;
  table.emplace("core", core_manifest());
  for (const PluginEntry& entry : plugin_entries()) {
    std::string_view description = plugin_default_description;
    // Descriptions are chosen by key; any other key keeps the generic text.
    if (entry.key == "opener") {
      description = opener_default_description;
    }
    if (entry.key == "updater") {
      description = updater_default_description;
    }
    PermissionManifest manifest = plugin_manifest(entry, description);
    // Must come after plugin_manifest, which creates the default set that add_opener_url_scope
    // appends to.
    if (entry.key == "opener") {
      add_opener_url_scope(manifest);
    }
    // The key is copied into a std::string because the entry only holds a view of it.
    table.emplace(std::string(entry.key), std::move(manifest));
  }
  return table;
}
