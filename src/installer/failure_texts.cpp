/*
 * Builds failure texts: an error code's system message, and an entry's quoted name followed by the
 * reason.
 */
#include "installer/failure_texts.h"

#include "util/text.h"

namespace launcher::installer {

std::string fs_message(const std::error_code& error) { return util::os_error_text(error.value()); }

util::Error entry_failure(std::string_view entry_name, const std::string& reason) {
  return util::fail(util::debug_quote(entry_name) + ": " + reason);
}

}  // namespace launcher::installer
