#pragma once
// Unpacking the package: every entry in central-directory order, with one
// install://progress event per entry.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "command/app_handle.h"
#include "json/record.h"
#include "util/result.h"

namespace launcher::installer {

struct InstallProgress {
  std::uint64_t current = 0;  // counted from 1
  std::uint64_t total = 0;
  double percent = 0;
  std::string current_file;
};

const json::RecordSpec<InstallProgress>& install_progress_spec();

// Where an entry lands inside `folder`. Both "/" and "\" separate; "." and empty
// components are skipped. A name that is absolute, carries a drive or a root, or
// whose ".." would lead out of the folder is refused.
util::Result<std::filesystem::path> entry_target(const std::filesystem::path& folder, std::string_view name);

// Unpacks the package file `package` into `folder`, several files at a time, after checking
// that the declared sizes fit on the volume. The progress events go out in entry
// order, none past an entry that failed (`EntryProgress`). Files get their modes
// as `write_entry_file` says. An entry stored as a symbolic link by a Unix-made
// archive becomes that link, made after every file is written, when it stays
// inside the folder that becomes the game folder (`link_stays_inside`); one
// that would lead outside fails the extraction, naming it. Of several failures,
// the one of the earliest entry is given; each names its entry.
util::Status extract_archive(const std::shared_ptr<command::AppHandle>& app, const std::filesystem::path& package,
                             const std::filesystem::path& folder);

}  // namespace launcher::installer
