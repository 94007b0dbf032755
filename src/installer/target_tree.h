#pragma once
// Where the entries of a package land, by their path inside the folder they
// unpack into. The tree makes the folders and refuses an entry that clashes
// with an earlier one (a file where the package has a folder, or the reverse),
// so that such a package fails the same way on every run, whatever order the
// files are written in. Paths are lists of parts, none empty, "." or "..".

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "util/result.h"

namespace launcher::installer {

using PathParts = std::vector<std::string>;

// The parts of an entry name. Both "/" and "\" separate; "." and empty parts
// are skipped. A name that is absolute, carries a drive or a root, holds a NUL
// or whose ".." would lead out of the folder is refused, naming it.
util::Result<PathParts> entry_parts(std::string_view name);

enum class TargetKind { Folder, File, Link };

struct PackageLink {
  std::size_t index = 0;  // of the entry
  PathParts parts;
  std::string text;  // where it points, as stored
};

class TargetTree {
 public:
  explicit TargetTree(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path path_of(std::span<const std::string> parts) const;

  // Makes the folder and its missing parents. Fails with "Not a directory" when
  // a file or link of the package stands in its way, or the system's text.
  util::Status make_folder(std::span<const std::string> parts);
  // Records a file entry and makes its folder. Gives true when an earlier file
  // entry lands on the same place; a link there gives way to the file. Fails
  // with "Is a directory" when the package has a folder there.
  util::Result<bool> add_file(const PathParts& parts);
  // Records a link entry and makes its folder; it replaces an earlier file or
  // link of the same place. Fails like add_file.
  util::Status add_link(std::size_t index, const PathParts& parts, std::string text);

  std::optional<TargetKind> kind_of(std::span<const std::string> parts) const;
  // The text of the link at `parts`, which must be a link.
  const std::string& link_text(std::span<const std::string> parts) const;
  // The package's links, in entry order.
  std::vector<PackageLink> links() const;
  // The package's only top entry when that is a folder (the folder that is
  // lifted up after unpacking).
  std::optional<std::string> single_top_folder() const;

 private:
  static std::string key_of(std::span<const std::string> parts);
  util::Status claim_place(const PathParts& parts, TargetKind kind);

  std::filesystem::path root_;
  std::unordered_map<std::string, TargetKind> kinds_;  // by the parts joined with "/"
  std::unordered_map<std::string, PackageLink> links_;
  std::vector<std::string> top_names_;
};

}  // namespace launcher::installer
