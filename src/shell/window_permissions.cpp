/*
 * Builds the page's permission grant and checks calls against it. build_window_permissions fills
 * in the window patterns, the flattened "area|operation" list and the opener's URL scope.
 * check_shell_operation needs a matching window label, a local origin when local_origin_only is
 * set, and a name that is granted and not denied. check_own_command admits only local-origin
 * calls. url_in_opener_scope lowercases the scheme and matches the URL against the allow and deny
 * globs through glob_match.
 */
#include "shell/window_permissions.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "util/ascii_text.h"

namespace launcher::shell {
namespace {

// One area and its operations; each pair becomes one "area|operation" entry in the grant.
struct AreaGrant {
  std::string_view area;
  std::vector<std::string_view> operations;
};

// The default permission sets. Events, images, menus, paths, resources and tray
// grant their whole area; the application area its queries and listeners; the
// web-view and window areas their queries and one toggle each.
const std::vector<AreaGrant>& default_sets() {
  static const std::vector<AreaGrant> sets = {
      {"app",
       {"name", "version", "identifier", "shell_version", "bundle_type", "supports_multiple_windows",
        "register_listener", "remove_listener"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
      {"menu",
       {"new",
        "create_default",
        "get",
        "append",
        "prepend",
        "insert",
        "remove",
        "remove_at",
        "items",
        "popup",
        "text",
        "set_text",
        "is_enabled",
        "set_enabled",
        "is_checked",
        "set_checked",
        "set_accelerator",
        "set_icon",
        "set_as_app_menu",
        "set_as_window_menu",
        "set_as_windows_menu",
        "set_as_help_menu"}},
      {"path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
      {"resources", {"close"}},
      {"tray",
       {"new", "get_by_id", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template", "set_menu",
        "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
      {"webview", {"get_all_webviews", "webview_position", "webview_size", "toggle_devtools"}},
      {"window", {"get_all_windows",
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
                  "is_always_on_top",
                  "title",
                  "theme",
                  "current_monitor",
                  "primary_monitor",
                  "available_monitors",
                  "monitor_from_point",
                  "cursor_position",
                  "activity_name",
                  "scene_identifier",
                  "toggle_maximize"}},
      {"opener", {"open_url", "reveal_item_in_dir"}},
  };
  return sets;
}

// Rejects only an empty pattern. glob_match accepts any pattern text, so there is nothing more to
// check.
void compile_glob(const std::string& pattern) {
  if (pattern.empty()) throw std::invalid_argument("empty window label pattern");
}

// The origin rule is tested first, then the window label must match at least one pattern. With an
// empty pattern list every source is refused.
bool allowed_source(const WindowPermissions& permissions, const CallSource& source) {
  if (permissions.local_origin_only && !source.local_origin) return false;
  return std::any_of(permissions.window_patterns.begin(), permissions.window_patterns.end(),
                     [&](const std::string& p) { return glob_match(p, source.window_label); });
}

}  // namespace

WindowPermissions build_window_permissions() {
  WindowPermissions p;
  p.window_patterns = {"main"};
  // Every pattern is checked here, so build_window_permissions throws std::invalid_argument before
  // the grant is built.
  for (const std::string& pattern : p.window_patterns) compile_glob(pattern);
  for (const AreaGrant& set : default_sets()) {
    for (std::string_view op : set.operations) {
      // Example: area "app" and operation "version" give "app|version". The bar is the separator
      // that is_shell_operation looks for.
      p.granted.push_back(std::string(set.area) + "|" + std::string(op));
    }
  }
  p.url_allow = {"mailto:*", "tel:*", "http://*", "https://*"};
  return p;
}

bool is_shell_operation(std::string_view name) { return name.find('|') != std::string_view::npos; }

std::string not_allowed_text(std::string_view name) { return "Command " + std::string(name) + " not allowed by ACL"; }

util::Status check_shell_operation(const WindowPermissions& permissions, std::string_view name,
                                   const CallSource& source) {
  auto listed = [name](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  // The call is refused when the source fails, when the name is missing from granted, or when it
  // is in denied, so denied wins over granted. Names compare exactly, case included.
  if (!allowed_source(permissions, source) || !listed(permissions.granted) || listed(permissions.denied)) {
    return util::fail(not_allowed_text(name));
  }
  return util::ok_status();
}

util::Status check_own_command(const WindowPermissions& permissions, std::string_view name, const CallSource& source) {
  // The program declares no permissions of its own, so its commands are open to
  // the local origin and to nothing else.
  if (!source.local_origin || permissions.app_declares_own_permissions) return util::fail(not_allowed_text(name));
  return util::ok_status();
}

bool url_in_opener_scope(const WindowPermissions& permissions, std::string_view url) {
  // Schemes compare without regard to case; the rest of the URL as given.
  const std::size_t colon = url.find(':');
  const std::string normalised = colon == std::string_view::npos
                                     ? std::string(url)
                                     : util::ascii_lowercase(url.substr(0, colon)) + std::string(url.substr(colon));
  auto matches = [&](const std::vector<std::string>& list) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& p) { return glob_match(p, normalised); });
  };
  // The URL must match an allow pattern and no deny pattern, so an empty allow list refuses every
  // URL.
  return matches(permissions.url_allow) && !matches(permissions.url_deny);
}

bool glob_match(std::string_view pattern, std::string_view text) {
  // Iterative matcher with one backtrack point for the last '*'.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Stars left at the end of the pattern have just been skipped, so "ab*" matches "ab". Any other
  // pattern byte still left means the text ended too soon.
  return p == pattern.size();
}

}  // namespace launcher::shell
