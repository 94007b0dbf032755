#pragma once
// The folders an installation unpacks into before the content moves into the
// game folder. One lies inside the game folder, on its file system, so that the
// content moves into place by rename. Its name holds a reverse solidus, which
// separates the parts of every entry name of a package, so no file or folder of
// a game can carry such a name: a staging folder that an installation cut short
// left behind is known by its name alone.

#include <filesystem>
#include <string_view>

#include "util/result.h"

namespace launcher::installer {

// Whether a file name is that of a staging folder.
bool is_staging_name(std::string_view file_name);

// A new, empty staging folder, removed with what it still holds when the object
// ends. While it exists, remove_leftover_staging_folders passes it over.
class StagingFolder {
 public:
  static util::Result<StagingFolder> create(const std::filesystem::path& install_dir);
  ~StagingFolder();
  StagingFolder(StagingFolder&& other) noexcept;
  StagingFolder& operator=(StagingFolder&&) = delete;
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;  // empty once moved from
};

// Removes the staging folders that earlier installations left in `install_dir`
// (ended by a kill or a crash); those of installations still running in this
// process stay. The caller holds the folder's lock (install_game), so no
// installation of another process owns one of them.
void remove_leftover_staging_folders(const std::filesystem::path& install_dir);

}  // namespace launcher::installer
