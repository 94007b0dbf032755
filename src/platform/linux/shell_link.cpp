// Shortcuts on Linux: freedesktop desktop entries.

#include "platform/shell_link.h"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "util/ascii_text.h"
#include "util/text.h"

namespace launcher::platform {
namespace {

// The escapes of a string value in a desktop entry: reverse solidus and the
// control characters that would break the line.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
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

// How well a file beside the program serves as its icon (lower is better), or
// none: an image in a format menus read, named like the program or "icon".
std::optional<int> icon_rank(const std::filesystem::path& file, std::string_view program_stem) {
  static constexpr std::string_view kExtensions[] = {".png", ".svg", ".xpm"};
  constexpr int kFormats = 3;
  for (int format = 0; format < kFormats; ++format) {
    if (!util::equals_ignoring_ascii_case(file.extension().native(), kExtensions[format])) continue;
    if (util::equals_ignoring_ascii_case(file.stem().native(), program_stem)) return format;
    if (util::equals_ignoring_ascii_case(file.stem().native(), "icon")) return kFormats + format;
  }
  return std::nullopt;
}

// The image a menu shows for the entry. The icon location is the program itself
// on every platform, and a menu cannot show a program: the entry takes an icon
// file shipped beside the program, else the theme's icon for games.
std::string desktop_icon(const std::filesystem::path& target) {
  const std::string program_stem = target.stem().native();
  std::optional<std::pair<int, std::filesystem::path>> best;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    auto rank = icon_rank(it->path().filename(), program_stem);
    std::error_code type_error;
    if (!rank || !it->is_regular_file(type_error)) continue;
    std::pair<int, std::filesystem::path> candidate{*rank, it->path()};
    if (!best || candidate < *best) best = std::move(candidate);
  }
  return best ? util::path_text(best->second) : std::string("applications-games");
}

}  // namespace

std::string shortcut_file_name(std::string_view name) { return std::string(name) + ".desktop"; }

std::optional<std::filesystem::path> start_menu_programs_folder() {
  auto data = local_app_data();
  if (!data) return std::nullopt;
  return *data / "applications";
}

util::Status write_shell_link(const ShellLink& link, const std::filesystem::path& link_path) {
  struct stat st {};
  if (::stat(link.target.c_str(), &st) != 0) return util::fail(util::os_error_text(errno));

  std::string entry = "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Name=" + escape_value(link.name) + "\n";
  entry += "Exec=" + exec_argument(util::path_text(link.target)) + "\n";
  entry += "Path=" + escape_value(link.working_folder) + "\n";
  entry += "Icon=" + escape_value(desktop_icon(link.target)) + "\n";
  entry += "Terminal=false\n";
  entry += "Categories=Game;\n";
  // Desktops start only entries that are marked executable (trusted launchers).
  return write_file_atomically(link_path, entry, 0755);
}

}  // namespace launcher::platform
