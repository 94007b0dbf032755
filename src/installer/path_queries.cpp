/*
 * Answers two questions about a path: whether stat can read it, and its bytes as text when they
 * are valid UTF-8.
 */
#include "installer/path_queries.h"

#include <sys/stat.h>

#include "util/path_check.h"
#include "util/text.h"

namespace launcher::installer {

bool attributes_readable(const std::filesystem::path& path) {
  if (!util::check_path_text(path.native())) return false;  // it names no file
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string text_or_empty(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  // Lossy decoding changes any invalid bytes, so a result that differs from the input means the
  // bytes were not UTF-8.
  return util::utf8_lossy(bytes) == bytes ? bytes : std::string();
}

}  // namespace launcher::installer
