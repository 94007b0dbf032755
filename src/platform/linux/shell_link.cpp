// Shortcuts on Linux: freedesktop desktop entries.

#include "platform/shell_link.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "util/text.h"

namespace launcher::platform {
namespace {

// The escapes of a string value in a desktop entry: reverse solidus and the
// control characters that would break the line.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// One argument of the Exec key, quoted: inside double quotes, the quotation
// mark, grave accent, dollar sign and reverse solidus take a reverse solidus, and
// a percent sign is doubled so that it is no field code. The string escapes are
// applied on top of that, as the desktop entry format reads them first.
std::string exec_argument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escape_value(quoted);
}

}  // namespace

std::string shortcut_file_name(std::string_view name) { return std::string(name) + ".desktop"; }

std::optional<std::filesystem::path> start_menu_programs_folder() {
  auto data = local_app_data();
  if (!data) return std::nullopt;
  return *data / "applications";
}

Status write_shell_link(const ShellLink& link, const std::filesystem::path& link_path) {
  struct stat st {};
  if (::stat(link.target.c_str(), &st) != 0) return fail(os_error_text(errno));

  std::string entry = "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Name=" + escape_value(link.name) + "\n";
  entry += "Exec=" + exec_argument(path_text(link.target)) + "\n";
  entry += "Path=" + escape_value(link.working_folder) + "\n";
  entry += "Icon=" + escape_value(link.icon_location) + "\n";
  entry += "Terminal=false\n";
  // Desktops start only entries that are marked executable (trusted launchers).
  return write_file_atomically(link_path, entry, 0755);
}

}  // namespace launcher::platform
