#pragma once
// What the page may call. The program's own commands need no grant but are
// callable only from a page of the application's own origin. Shell operations,
// named "area|operation" (for example "app|version", "event|listen"), run only
// when the grant holds them for the calling window and a local origin; anything
// else is refused with "Command {} not allowed by ACL".

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace launcher::shell {

struct WindowPermissions {
  std::vector<std::string> window_patterns;   // glob patterns of window labels: "main"
  std::vector<std::string> webview_patterns;  // none
  bool local_origin_only = true;
  std::vector<std::string> granted;  // "area|operation", 94 entries
  std::vector<std::string> denied;   // none
  // Scope of the URL opener area: URL glob patterns.
  std::vector<std::string> url_allow;
  std::vector<std::string> url_deny;
  bool app_declares_own_permissions = false;
};

// The page's grant: the default sets of the nine core areas and of the URL opener.
// Throws std::invalid_argument when a window pattern does not compile.
WindowPermissions build_window_permissions();

// Where a call comes from.
struct CallSource {
  std::string_view window_label;
  bool local_origin = false;
};

// Shell operations are addressed as "area|operation"; every other name is one of
// the program's own commands (or an unknown name, which the dispatcher refuses).
bool is_shell_operation(std::string_view name);

std::string not_allowed_text(std::string_view name);

util::Status check_shell_operation(const WindowPermissions& permissions, std::string_view name,
                                   const CallSource& source);
util::Status check_own_command(const WindowPermissions& permissions, std::string_view name, const CallSource& source);

// Whether the URL opener's own operation may open this URL (mailto, tel, http, https).
bool url_in_opener_scope(const WindowPermissions& permissions, std::string_view url);

// Glob match with '*' (any run, also empty) and '?' (one byte).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace launcher::shell
