/*
 * Tests by exact, case-sensitive prefix, then requires the end of the URI or a slash.
 */
#include "shell/app_origin.h"

namespace launcher::shell {

bool at_app_origin(std::string_view uri) {
  const std::string_view origin(kAppOrigin);
  if (!uri.starts_with(origin)) return false;
  return uri.size() == origin.size() || uri[origin.size()] == '/';
}

}  // namespace launcher::shell
