#pragma once
// Reads the end of central directory record (and its ZIP64 locator and record), then
// every central directory header, into entries in their stored order.

#include <vector>

#include "zip/archive_file.h"
#include "zip/zip_archive.h"

namespace launcher::zip {

// Every offset and size is checked against the file; entry offsets are made relative to
// the file's start even when other data precedes the archive (self-extracting files).
// Entries whose headers or data overlap make the archive invalid.
util::Result<std::vector<Entry>> read_central_directory(const ArchiveFile& file);

}  // namespace launcher::zip
