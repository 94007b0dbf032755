#include "installer/extract.h"

#include <optional>
#include <string>
#include <vector>

#include "installer/entry_link.h"
#include "installer/entry_progress.h"
#include "installer/entry_workers.h"
#include "installer/failure_texts.h"
#include "installer/free_space_check.h"
#include "installer/link_check.h"
#include "installer/target_tree.h"
#include "json/fields.h"
#include "util/text.h"
#include "zip/zip_archive.h"

namespace launcher::installer {
namespace {

void emit_progress(command::AppHandle& app, std::size_t index, std::size_t total, const std::string& name) {
  const InstallProgress progress{index + 1, total, static_cast<double>(index + 1) / static_cast<double>(total) * 100.0,
                                 name};
  (void)app.emit("install://progress", json::to_json(install_progress_spec(), progress));
}

util::Error link_outside(const zip::Entry& entry, const std::string& text) {
  return util::fail("压缩包内的链接指向游戏目录之外: " + util::debug_quote(entry.name) + " -> " +
                    util::debug_quote(text));
}

// Places one entry: a folder is made, a link recorded (it is made at the end),
// a file handed to the workers. Everything but the file's writing happens here,
// in entry order, so that its failures come in that order too.
util::Status place_entry(zip::Archive& archive, std::size_t index, TargetTree& tree, EntryWorkers& workers,
                         EntryProgress& progress) {
  const zip::Entry& entry = archive.entry(index);
  auto parts = entry_parts(entry.name);
  if (!parts) return util::failure_of(parts);

  if (entry.is_directory()) {
    if (util::Status made = tree.make_folder(*parts); !made) return entry_failure(entry.name, made.error());
    progress.done(index);
    return util::ok_status();
  }
  if (entry.is_symlink()) {
    auto text = read_link_text(archive, index);
    if (!text) return util::failure_of(text);
    if (util::Status placed = tree.add_link(index, *parts, *text); !placed)
      return entry_failure(entry.name, placed.error());
    // Checked again once every link of the package is known.
    if (!link_stays_inside(tree, PackageLink{index, *parts, *text}, {})) return link_outside(entry, *text);
    progress.done(index);
    return util::ok_status();
  }
  auto repeated = tree.add_file(*parts);
  if (!repeated) return entry_failure(entry.name, repeated.error());
  if (*repeated) workers.wait_idle();  // a name the archive repeats: the later entry must land last
  workers.add(index, tree.path_of(*parts));
  return util::ok_status();
}

// Makes the package's links once every file is written, so that no entry is
// ever written through one. None is made unless all stay inside the folder that
// becomes the game folder.
util::Status make_links(const zip::Archive& archive, const TargetTree& tree) {
  const std::vector<PackageLink> links = tree.links();
  PathParts root;
  if (std::optional<std::string> top = tree.single_top_folder()) root.push_back(*top);
  for (const PackageLink& link : links) {
    if (!link_stays_inside(tree, link, root)) return link_outside(archive.entry(link.index), link.text);
  }
  for (const PackageLink& link : links) {
    if (util::Status made = make_link(tree.path_of(link.parts), link.text); !made)
      return entry_failure(archive.entry(link.index).name, made.error());
  }
  return util::ok_status();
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
  auto parts = entry_parts(name);
  if (!parts) return util::failure_of(parts);
  return TargetTree(folder).path_of(*parts);
}

util::Status extract_archive(const std::shared_ptr<command::AppHandle>& app, const std::filesystem::path& package,
                             const std::filesystem::path& folder) {
  auto opened = zip::Archive::open(package);
  if (!opened) return util::failure_of(opened);
  zip::Archive& archive = **opened;
  if (util::Status room = check_room_for(archive, folder); !room) return room;

  const std::size_t total = archive.entry_count();
  EntryProgress progress(
      [&app, &archive, total](std::size_t index) { emit_progress(*app, index, total, archive.entry(index).name); },
      total);
  TargetTree tree(folder);
  EntryWorkers workers(archive, progress, unpacking_threads());
  progress.start();
  for (std::size_t i = 0; i < total && !workers.failed(); ++i) {
    if (util::Status placed = place_entry(archive, i, tree, workers, progress); !placed)
      workers.fail_at(i, placed.error());
  }
  if (util::Status written = workers.finish(); !written) return written;
  return make_links(archive, tree);
}

}  // namespace launcher::installer
