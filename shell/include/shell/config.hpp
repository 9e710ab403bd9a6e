// The application's configuration as the shell consumes it. The program builds one
// ConfigurationRecord at start-up and hands it to build_application; the shell owns it from then
// on and only reads it (from any thread).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "shell/permissions.hpp"
#include "shell/url.hpp"
#include "shell/version.hpp"

namespace shell {

// The shell's window settings. A std::nullopt member is "not set". Sizes are logical pixels of
// the window's content area (below the menu bar).
struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // page path, resolved against the start address
  bool create = true;
  std::string title = "Zentrova Shell";
  double width = 800;
  double height = 600;
  std::optional<double> x, y, min_width, min_height, max_width, max_height;
  bool drag_drop_enabled = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool focus = true;
  bool visible = true;
  bool decorations = true;
  bool shadow = true;
  bool center = false;
  bool fullscreen = false;
  bool transparent = false;
  bool maximized = false;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<std::string> user_agent, window_classname, theme, tabbing_identifier,
      additional_browser_args, parent, proxy_url, background_color;
  std::optional<Json> window_effects;
  std::optional<bool> devtools, background_throttling;
  enum class TitleBarStyle { Visible, Transparent, Overlay };
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  enum class Pattern { Brownfield, Isolation };
  Pattern pattern = Pattern::Brownfield;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  std::vector<std::string> capabilities;
  std::map<std::string, std::string> headers;
};

struct BundleSettings {
  bool active = false;
  std::vector<std::string> icon;
  std::optional<std::string> publisher, copyright, category, short_description, long_description;
  std::optional<std::string> webview_fixed_runtime_path;  // Windows only; none here
};

// Plug-in name to that plug-in's settings.
using PluginSettings = std::map<std::string, Json>;

struct PackageIdentity {
  std::string name;
  Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;
};

// RGBA pixels, 8 bits per channel, rows top to bottom without gaps, referenced in place.
struct IconImage {
  std::string_view rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct ConfigurationRecord {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowSettings> windows;
  Url start_address;
  Url dev_start_address;
  SecuritySettings security;
  bool with_global_api = false;
  BundleSettings bundle;
  PluginSettings plugins;
  PackageIdentity package;
  std::optional<IconImage> default_window_icon;
  bool separate_app_icon = false;
  std::map<std::string, std::string_view> assets;  // path to content; empty here
  // Page API scripts of the shell's plug-ins, in the order they are added to every document.
  std::vector<std::string_view> plugin_page_scripts;
  PermissionTables permissions;
};

// The address a window opens: the start address itself for the page path "index.html",
// otherwise the page path resolved against the start address.
Result<Url> resolve_window_address(const WindowSettings& window, const Url& start_address);

}  // namespace shell
