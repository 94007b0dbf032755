#pragma once
// Symbolic links of a package made on Unix: the entry's data is the text of
// the link.

#include <cstddef>
#include <filesystem>
#include <string>

#include "util/result.h"
#include "zip/zip_archive.h"

namespace launcher::installer {

// The text of link entry `index`. Fails, naming the entry, with the reader's
// text, or when the text is longer than the system takes or holds a NUL.
util::Result<std::string> read_link_text(zip::Archive& archive, std::size_t index);

// Makes the link at `path`, whose folder exists, replacing a file or link there.
util::Status make_link(const std::filesystem::path& path, const std::string& text);

}  // namespace launcher::installer
