/*
 * Records, for each path the package claims, whether it is a folder, a file or a link, keyed by
 * its parts joined with "/". Link texts and top-level names are kept apart from that map. add_file
 * and add_link go through claim_place, which has make_folder create and record every parent first,
 * so each recorded file or link sits under recorded folders. The queries read these maps and never
 * the disk.
 */
#include "installer/target_tree.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "installer/failure_texts.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

util::Error unsafe_name(std::string_view name) {
  return util::fail("压缩包内的路径不安全: " + util::debug_quote(name));
}

}  // namespace

util::Result<PathParts> entry_parts(std::string_view name) {
  // A leading separator would make the name absolute. The drive check catches "C:x" as well as
  // "C:\x".
  if (!name.empty() && is_separator(name.front())) return unsafe_name(name);
  if (has_drive(name)) return unsafe_name(name);
  if (name.find('\0') != std::string_view::npos) return unsafe_name(name);

  PathParts parts;
  std::size_t start = 0;
  // The loop runs once more after the last separator, so "a/" yields an empty final part, which is
  // skipped. "a/../b" gives ["b"], and "../a" is refused.
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return unsafe_name(name);
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    start = end + 1;
  }
  return parts;
}

std::string TargetTree::key_of(std::span<const std::string> parts) {
  std::string key;
  for (const std::string& part : parts) {
    if (!key.empty()) key += '/';
    key += part;
  }
  return key;
}

std::filesystem::path TargetTree::path_of(std::span<const std::string> parts) const {
  std::filesystem::path path = root_;
  for (const std::string& part : parts) path /= part;
  return path;
}

std::optional<TargetKind> TargetTree::kind_of(std::span<const std::string> parts) const {
  if (parts.empty()) return TargetKind::Folder;  // the root
  const auto it = kinds_.find(key_of(parts));
  if (it == kinds_.end()) return std::nullopt;
  return it->second;
}

const std::string& TargetTree::link_text(std::span<const std::string> parts) const {
  return links_.at(key_of(parts)).text;
}

util::Status TargetTree::make_folder(std::span<const std::string> parts) {
  // The deepest part of the path that is known already.
  std::size_t known = parts.size();
  // Walks from the full path up towards its first part. For ["a","b","c"] with "a" known as a
  // folder, known ends at 1, and "a/b" and "a/b/c" are created and recorded.
  for (; known > 0; --known) {
    const std::optional<TargetKind> kind = kind_of(parts.first(known));
    if (!kind) continue;
    if (*kind != TargetKind::Folder) return util::fail(util::os_error_text(ENOTDIR));
    break;
  }
  if (known == parts.size()) return util::ok_status();

  std::error_code ec;
  std::filesystem::create_directories(path_of(parts), ec);
  if (ec) return util::fail(fs_message(ec));
  for (std::size_t n = known + 1; n <= parts.size(); ++n) {
    // Only the parts below the deepest known one are new. A new part at depth one also becomes a
    // top name.
    kinds_.emplace(key_of(parts.first(n)), TargetKind::Folder);
    if (n == 1) top_names_.push_back(parts.front());
  }
  return util::ok_status();
}

util::Status TargetTree::claim_place(const PathParts& parts, TargetKind kind) {
  if (parts.empty()) return util::fail(util::os_error_text(EISDIR));  // the root itself
  if (util::Status folder = make_folder(std::span(parts).first(parts.size() - 1)); !folder) return folder;
  const std::string key = key_of(parts);
  const auto [it, added] = kinds_.emplace(key, kind);
  if (added) {
    if (parts.size() == 1) top_names_.push_back(parts.front());
    return util::ok_status();
  }
  // A folder's place is never taken over by a file or a link. A file's or link's place is taken
  // over, and a replaced link's text is dropped.
  if (it->second == TargetKind::Folder) return util::fail(util::os_error_text(EISDIR));
  if (it->second == TargetKind::Link) links_.erase(key);
  it->second = kind;
  return util::ok_status();
}

util::Result<bool> TargetTree::add_file(const PathParts& parts) {
  // Checked before claim_place, which would otherwise already have recorded the place as a file.
  const bool repeated = kind_of(parts) == TargetKind::File;
  if (util::Status placed = claim_place(parts, TargetKind::File); !placed) return util::failure_of(placed);
  return repeated;
}

util::Status TargetTree::add_link(std::size_t index, const PathParts& parts, std::string text) {
  if (util::Status placed = claim_place(parts, TargetKind::Link); !placed) return placed;
  links_[key_of(parts)] = PackageLink{index, parts, std::move(text)};
  return util::ok_status();
}

std::vector<PackageLink> TargetTree::links() const {
  std::vector<PackageLink> out;
  out.reserve(links_.size());
  for (const auto& [key, link] : links_) out.push_back(link);
  // links_ is unordered, so the links are sorted back into entry order by index.
  std::sort(out.begin(), out.end(), [](const PackageLink& a, const PackageLink& b) { return a.index < b.index; });
  return out;
}

std::optional<std::string> TargetTree::single_top_folder() const {
  if (top_names_.size() != 1) return std::nullopt;
  // The single top name must also be a folder: a package whose only top entry is a file has no top
  // folder to lift.
  if (kind_of(std::span(top_names_)) != TargetKind::Folder) return std::nullopt;
  return top_names_.front();
}

}  // namespace launcher::installer
