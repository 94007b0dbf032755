#pragma once
// The compiled-in definition of the application: identity, the one window
// `main`, the default window icon, package information, the embedded page files
// and the page's permissions. Built once at start on the definition thread and
// read by the shell afterwards; nothing in it changes while the process runs.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "shell/embedded_assets.h"
#include "shell/window_permissions.h"

namespace launcher::shell {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build_metadata;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]"; throws std::invalid_argument otherwise.
SemanticVersion parse_semantic_version(const std::string& text);

// Every setting of a window. std::nullopt stands for a setting that is absent,
// so the shell's behaviour for an absent setting applies.
struct WindowDefinition {
  std::string label;
  bool create = true;
  std::string url;  // page path at the application's origin
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<bool> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<std::string> theme;
  std::string title_bar_style = "visible";  // the shell's default style
  std::optional<std::string> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<std::string> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<std::string> background_color;
  std::optional<std::string> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::string> data_store_identifier;
  std::string scroll_bar_style = "default";
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;
};

// An RGBA image lent by the program (not copied): 4 bytes per pixel, rows top to bottom.
struct BorrowedImage {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct PackageInfo {
  std::string display_name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string code_package_name;
};

struct AppDefinition {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowDefinition> windows;
  std::optional<std::string> content_security_policy;  // none: the page gets no policy
  std::map<std::string, std::string> plugin_settings;  // plugin name -> JSON value
  std::string dev_server_url;                          // development builds only
  std::string page_folder;                             // where the build takes the page from
  std::vector<std::string> packaging_icons;
  PackageInfo package;
  BorrowedImage default_window_icon;
  EmbeddedAssetMap page_files;
  WindowPermissions permissions;
};

inline constexpr std::uint32_t kDefaultIconSize = 16;

// The 16 x 16 default window icon, 1,024 bytes, every pixel opaque.
std::span<const std::uint8_t> default_window_icon_rgba();

// Turns the constants into the one definition; owns page_files from then on.
// Throws when one of its constant parses fails.
AppDefinition build_app_definition(EmbeddedAssetMap page_files);

// The definition thread's entry: fills `place` from the page-file record.
std::optional<AppDefinition>& app_definition_entry(std::optional<AppDefinition>& place, EmbeddedAssetMap page_files);

}  // namespace launcher::shell
