/*
 * Rejects path text that holds a NUL byte, with the EINVAL message from os_error_text. Any other
 * text passes, the empty text included.
 */
#include "util/path_check.h"

#include <cerrno>

#include "util/text.h"

namespace launcher::util {

Status check_path_text(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(os_error_text(EINVAL));
  return ok_status();
}

}  // namespace launcher::util
