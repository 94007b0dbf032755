/*
 * Answers small file-system questions and builds the failure texts the installer shares.
 */
#include "installer/file_checks.h"

#include <sys/stat.h>

#include <cerrno>

#include "util/path_check.h"
#include "util/text.h"

namespace launcher::installer {

bool attributes_readable(const std::filesystem::path& path) {
  // A path whose text fails the check is reported unreadable without calling stat.
  if (!util::check_path_text(path.native())) return false;  // it names no file
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string fs_message(const std::error_code& error) { return util::os_error_text(error.value()); }

util::Error entry_failure(std::string_view entry_name, const std::string& reason) {
  return util::fail(util::debug_quote(entry_name) + ": " + reason);
}

std::string text_or_empty(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  // The path is kept only when lossy UTF-8 conversion leaves its bytes unchanged, that is, when it
  // was already valid UTF-8.
  return util::utf8_lossy(bytes) == bytes ? bytes : std::string();
}

}  // namespace launcher::installer
