/*
 * Reads a link entry's data into a string through the archive reader, then makes the symbolic link
 * from it, replacing whatever file or link already has that name.
 */
#include "installer/entry_link.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "installer/failure_texts.h"
#include "util/text.h"

namespace launcher::installer {

util::Result<std::string> read_link_text(zip::Archive& archive, std::size_t index) {
  const zip::Entry& entry = archive.entry(index);
  std::string text;
  util::Status read = archive.read_entry(index, [&text](std::span<const std::byte> data) {
    // The text grows piece by piece, and the read stops with ENAMETOOLONG as soon as it, counting
    // a terminating NUL, would reach PATH_MAX.
    if (text.size() + data.size() >= PATH_MAX) return util::Status(util::fail(util::os_error_text(ENAMETOOLONG)));
    text.append(reinterpret_cast<const char*>(data.data()), data.size());
    return util::ok_status();
  });
  // A NUL inside the text would cut it short when it is passed to symlink.
  if (read && text.find('\0') != std::string::npos) read = util::fail(util::os_error_text(EINVAL));
  if (!read) return entry_failure(entry.name, read.error());
  return text;
}

util::Status make_link(const std::filesystem::path& path, const std::string& text) {
  int made = ::symlink(text.c_str(), path.c_str());
  // symlink does not overwrite, so an existing name is unlinked once and the link made again. If
  // the unlink fails, its own errno gives the failure text.
  if (made != 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) made = ::symlink(text.c_str(), path.c_str());
  if (made != 0) return util::fail(util::os_error_text(errno));
  return util::ok_status();
}

}  // namespace launcher::installer
