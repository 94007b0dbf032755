#include "installer/file_checks.h"

#include <sys/stat.h>

#include "util/text.h"

namespace launcher::installer {

bool attributes_readable(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string fs_message(const std::error_code& error) { return os_error_text(error.value()); }

std::string text_or_empty(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return utf8_lossy(bytes) == bytes ? bytes : std::string();
}

}  // namespace launcher::installer
