#pragma once
// Writing one file entry of the package to its place.

#include <cstddef>
#include <filesystem>

#include "util/result.h"
#include "zip/zip_archive.h"

namespace launcher::installer {

// Unpacks entry `index` into the file `target`, whose folder exists. A file the
// archive repeats is replaced whole, and a link in its place is replaced, never
// followed. The file gets the ordinary mode (the umask applies) plus execute
// bits: those a Unix-made archive records for it, or, for an entry without Unix
// modes, all of them when its content begins like a program. Never set-id or
// sticky bits. Fails with the system's or the reader's text, naming the entry.
util::Status write_entry_file(zip::Archive& archive, std::size_t index, const std::filesystem::path& target);

}  // namespace launcher::installer
