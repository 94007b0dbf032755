#include "installer/extract.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "installer/entry_workers.h"
#include "installer/file_checks.h"
#include "installer/package_room.h"
#include "json/fields.h"
#include "util/text.h"
#include "zip/zip_archive.h"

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

// Makes folders, remembering those that exist, so that the many files of one
// folder cost no further system calls.
class FolderMaker {
 public:
  explicit FolderMaker(std::filesystem::path root) : root_(std::move(root)) {}

  util::Status make(const std::filesystem::path& folder) {
    if (made_.contains(folder.native())) return util::ok_status();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return util::fail(fs_message(ec));
    // The folder and its parents up to the root exist now.
    for (std::filesystem::path p = folder; made_.insert(p.native()).second; p = p.parent_path()) {
      if (p == root_ || !p.has_relative_path()) break;
    }
    return util::ok_status();
  }

 private:
  std::filesystem::path root_;
  std::unordered_set<std::string> made_;
};

void emit_progress(command::AppHandle& app, std::size_t index, std::size_t total, const std::string& name) {
  const InstallProgress progress{index + 1, total, static_cast<double>(index + 1) / static_cast<double>(total) * 100.0,
                                 name};
  (void)app.emit("install://progress", json::to_json(install_progress_spec(), progress));
}

}  // namespace

const json::RecordSpec<InstallProgress>& install_progress_spec() {
  using T = InstallProgress;
  // The payload is only ever written; reading the percentage back skips it.
  static const json::RecordSpec<T> spec{"InstallProgress",
                                        {
                                            json::u64_field("current", &T::current),
                                            json::u64_field("total", &T::total),
                                            json::Field<T>{"percent", true, [](json::Reader& r, T&) { r.skip_value(); },
                                                           [](json::Writer& w, const T& v) { w.f64(v.percent); }},
                                            json::string_field("current_file", &T::current_file),
                                        }};
  return spec;
}

util::Result<std::filesystem::path> entry_target(const std::filesystem::path& folder, std::string_view name) {
  if (!name.empty() && is_separator(name.front())) return unsafe_name(name);
  if (has_drive(name)) return unsafe_name(name);
  if (name.find('\0') != std::string_view::npos) return unsafe_name(name);

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = start;
    while (end < name.size() && !is_separator(name[end])) ++end;
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return unsafe_name(name);
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }

  std::filesystem::path target = folder;
  for (std::string_view part : parts) target /= std::string(part);
  return target;
}

util::Status extract_archive(const std::shared_ptr<command::AppHandle>& app, const std::filesystem::path& archive_path,
                             const std::filesystem::path& folder) {
  auto opened = zip::Archive::open(archive_path);
  if (!opened) return util::failure_of(opened);
  zip::Archive& archive = **opened;
  if (util::Status room = check_room_for(archive, folder); !room) return room;

  FolderMaker folders(folder);
  std::unordered_set<std::string> files;  // targets handed to the workers
  EntryWorkers workers(archive, unpacking_threads());
  const std::size_t total = archive.entry_count();
  for (std::size_t i = 0; i < total && !workers.failed(); ++i) {
    const zip::Entry& entry = archive.entry(i);
    emit_progress(*app, i, total, entry.name);

    auto target = entry_target(folder, entry.name);
    util::Status done = target ? util::ok_status() : util::failure_of(target);
    if (done && entry.is_directory()) {
      done = folders.make(*target);
    } else if (done) {
      done = folders.make(target->parent_path());
      // A name the archive repeats: the later entry must land last.
      if (done && !files.insert(target->native()).second) workers.wait_idle();
      if (done) workers.add(i, std::move(*target));
    }
    if (!done) workers.fail_at(i, done.error());
  }
  return workers.finish();
}

}  // namespace launcher::installer
