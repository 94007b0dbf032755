#include "installer/extract.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "installer/file_checks.h"
#include "installer/file_writer.h"
#include "json/fields.h"
#include "installer/zip/zip_archive.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

Error unsafe_name(std::string_view name) { return fail("压缩包内的路径不安全: " + debug_quote(name)); }

// Creates the target file for writing. A name that the archive repeats is
// replaced whole; O_NOFOLLOW keeps a link in its place from leading the data
// elsewhere.
Result<int> create_output(const std::filesystem::path& path, unsigned mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, mode);
  if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), kFlags, mode);
  if (fd < 0) return fail(os_error_text(errno));
  return fd;
}

// The ordinary file mode (the umask applies), plus the execute bits of an
// entry made on Unix; never set-id or sticky bits.
unsigned file_mode(const zip::Entry& entry) {
  unsigned mode = 0666;
  if (entry.unix_mode && !entry.is_symlink()) mode |= *entry.unix_mode & 0111u;
  return mode;
}

Status create_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fs_message(ec));
  return ok_status();
}

Status extract_file(zip::Archive& archive, std::size_t index, const std::filesystem::path& target,
                    FileWriter& writer) {
  if (Status made = create_folder(target.parent_path()); !made) return made;
  auto fd = create_output(target, file_mode(archive.entry(index)));
  if (!fd) return Error{fd.error()};
  Status read = archive.read_entry(index, [&](std::span<const std::byte> data) { return writer.write(*fd, data); });
  writer.close(*fd);
  return read;
}

void emit_progress(AppHandle& app, std::size_t index, std::size_t total, const std::string& name) {
  const InstallProgress progress{index + 1, total,
                                 static_cast<double>(index + 1) / static_cast<double>(total) * 100.0, name};
  (void)app.emit("install://progress", json::to_json(install_progress_spec(), progress));
}

}  // namespace

const json::RecordSpec<InstallProgress>& install_progress_spec() {
  using T = InstallProgress;
  // The payload is only ever written; reading the percentage back skips it.
  static const json::RecordSpec<T> spec{
      "InstallProgress",
      {
          json::u64_field("current", &T::current),
          json::u64_field("total", &T::total),
          json::Field<T>{"percent", true, [](json::Reader& r, T&) { r.skip_value(); },
                         [](json::Writer& w, const T& v) { w.f64(v.percent); }},
          json::string_field("current_file", &T::current_file),
      }};
  return spec;
}

Result<std::filesystem::path> entry_target(const std::filesystem::path& folder, std::string_view name) {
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

Status extract_archive(const std::shared_ptr<AppHandle>& app, const std::filesystem::path& archive_path,
                       const std::filesystem::path& folder) {
  auto opened = zip::Archive::open(archive_path);
  if (!opened) return Error{opened.error()};
  zip::Archive& archive = **opened;

  FileWriter writer;
  const std::size_t total = archive.entry_count();
  for (std::size_t i = 0; i < total; ++i) {
    const zip::Entry& entry = archive.entry(i);
    const std::string name = entry.name;
    emit_progress(*app, i, total, name);

    auto target = entry_target(folder, name);
    if (!target) return Error{target.error()};
    Status done = entry.is_directory() ? create_folder(*target) : extract_file(archive, i, *target, writer);
    if (!done) return done;
  }
  return writer.finish();
}

}  // namespace launcher::installer
