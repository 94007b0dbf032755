#include "installer/flatten.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include "installer/failure_texts.h"
#include "util/console.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;

// A name no unpacked entry can have: every reverse solidus of an entry name
// separates folders.
constexpr const char* kAsideName = ".flattening\\top";

util::Result<std::vector<fs::path>> list_children(const fs::path& folder, bool skip_unreadable) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return util::fail(fs_message(ec));
  std::vector<fs::path> children;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    children.push_back(it->path());
  }
  if (ec && !skip_unreadable) return util::fail(fs_message(ec));
  return children;
}

util::Status rename_path(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return util::fail(fs_message(ec));
  return util::ok_status();
}

bool is_real_folder(const fs::file_status& status) { return status.type() == fs::file_type::directory; }

util::Error file_over_folder(const fs::path& destination) {
  return util::fail(util::path_text(destination) + ": " + util::os_error_text(EISDIR));
}

// The one conflict the merge refuses: a package file where `target` holds a
// real folder (which may hold the player's files). Looked for before anything
// moves, so that such an update fails without touching the installation.
util::Status find_file_over_folder(const fs::path& source, const fs::path& target) {
  auto children = list_children(source, false);
  if (!children) return util::failure_of(children);
  for (const fs::path& child : *children) {
    const fs::path destination = target / child.filename();
    std::error_code ec;
    if (!is_real_folder(fs::symlink_status(destination, ec))) continue;
    if (!is_real_folder(fs::symlink_status(child, ec))) return file_over_folder(destination);
    if (util::Status inner = find_file_over_folder(child, destination); !inner) return inner;
  }
  return util::ok_status();
}

util::Status move_children(const fs::path& source, const fs::path& target) {
  auto children = list_children(source, false);
  if (!children) return util::failure_of(children);
  for (const fs::path& child : *children) {
    const fs::path destination = target / child.filename();
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(destination, ec);
    const bool child_is_folder = is_real_folder(fs::symlink_status(child, ec));

    if (!fs::exists(existing)) {
      if (util::Status moved = rename_path(child, destination); !moved) return moved;
    } else if (child_is_folder && is_real_folder(existing)) {
      if (util::Status merged = move_children(child, destination); !merged) return merged;
      fs::remove(child, ec);
      if (ec) return util::fail(fs_message(ec));
    } else if (child_is_folder) {
      // A file or link stands where the package has a folder: it is replaced.
      fs::remove(destination, ec);
      if (ec) return util::fail(fs_message(ec));
      if (util::Status moved = rename_path(child, destination); !moved) return moved;
    } else if (is_real_folder(existing)) {
      return file_over_folder(destination);
    } else {
      // rename replaces a file or a link in one step.
      if (util::Status moved = rename_path(child, destination); !moved) return moved;
    }
  }
  return util::ok_status();
}

}  // namespace

util::Status flatten_single_folder(const fs::path& folder, const fs::path& shown_as) {
  auto entries = list_children(folder, true);
  if (!entries) return util::failure_of(entries);
  std::error_code ec;
  if (entries->size() != 1 || !fs::is_directory(entries->front(), ec)) return util::ok_status();

  const fs::path top = entries->front();
  util::write_console(stdout, std::string("📂 检测到单一文件夹，扁平化: ") +
                                  util::debug_quote(util::path_text(shown_as / top.filename())) + "\n");
  std::fflush(stdout);

  // The top folder first steps aside, so that a child of its own name
  // (Game/Game) can take its place.
  const fs::path aside = folder / kAsideName;
  if (util::Status moved = rename_path(top, aside); !moved) return moved;
  auto children = list_children(aside, false);
  if (!children) return util::failure_of(children);
  for (const fs::path& child : *children) {
    if (util::Status moved = rename_path(child, folder / child.filename()); !moved) return moved;
  }
  fs::remove(aside, ec);
  if (ec) return util::fail(fs_message(ec));
  util::write_console(stdout, "✅ 扁平化完成\n");
  std::fflush(stdout);
  return util::ok_status();
}

util::Status merge_folder(const fs::path& source, const fs::path& target) {
  if (util::Status mergeable = find_file_over_folder(source, target); !mergeable) return mergeable;
  return move_children(source, target);
}

}  // namespace launcher::installer
