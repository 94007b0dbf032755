#include "download/download_meta.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include "util/text.h"

namespace launcher {
namespace {

using json::Field;
using json::Reader;
using json::Writer;

std::uint64_t unix_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

template <class T>
Field<T> u64_field(std::string_view name, std::uint64_t T::*member) {
  return {name, true, [member](Reader& r, T& v) { v.*member = r.read_u64(); },
          [member](Writer& w, const T& v) { w.u64(v.*member); }};
}

// Keeps the errno of a failed call as the file system's message.
Error os_failure() { return fail(os_error_text(errno)); }

// Writes all of text to fd, resuming after short writes and interruptions.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

const json::RecordSpec<ChunkState>& chunk_state_spec() {
  static const json::RecordSpec<ChunkState> spec{
      "ChunkState",
      {
          u64_field("index", &ChunkState::index),
          u64_field("offset", &ChunkState::offset),
          u64_field("size", &ChunkState::size),
          u64_field("downloaded", &ChunkState::downloaded),
          {"hash", false, [](Reader& r, ChunkState& c) { c.hash = r.read_optional_string(); },
           [](Writer& w, const ChunkState& c) {
             if (c.hash) {
               w.string(*c.hash);
             } else {
               w.null();
             }
           }},
      }};
  return spec;
}

const json::RecordSpec<DownloadMeta>& download_meta_spec() {
  static const json::RecordSpec<DownloadMeta> spec{
      "DownloadMeta",
      {
          {"url", true, [](Reader& r, DownloadMeta& m) { m.url = r.read_string(); },
           [](Writer& w, const DownloadMeta& m) { w.string(m.url); }},
          u64_field("total_size", &DownloadMeta::total_size),
          u64_field("chunk_size", &DownloadMeta::chunk_size),
          {"chunks", true, [](Reader& r, DownloadMeta& m) { m.chunks = json::read_list(r, chunk_state_spec()); },
           [](Writer& w, const DownloadMeta& m) {
             w.begin_array();
             for (const ChunkState& c : m.chunks) json::write_record(w, chunk_state_spec(), c);
             w.end_array();
           }},
          u64_field("created_at", &DownloadMeta::created_at),
          u64_field("last_updated", &DownloadMeta::last_updated),
      }};
  return spec;
}

Result<DownloadMeta> new_download_meta(std::string url, std::uint64_t total_size, std::uint64_t chunk_size) {
  if (chunk_size == 0) return fail("chunk size must not be 0");
  // One entry per chunk must fit in memory; beyond a terabyte-scale plan the
  // package is refused rather than the process running out of memory.
  constexpr std::uint64_t kMaxChunks = std::uint64_t{1} << 24;
  std::uint64_t count = total_size / chunk_size + (total_size % chunk_size != 0 ? 1 : 0);
  if (count > kMaxChunks) return fail("package too large: " + std::to_string(total_size) + " bytes");

  DownloadMeta meta;
  meta.url = std::move(url);
  meta.total_size = total_size;
  meta.chunk_size = chunk_size;
  meta.chunks.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t offset = i * chunk_size;
    meta.chunks.push_back({i, offset, std::min(chunk_size, total_size - offset), 0, std::nullopt});
  }
  meta.created_at = unix_now();
  meta.last_updated = unix_now();
  return meta;
}

std::vector<ChunkState> collect_pending_chunks(const DownloadMeta& meta) {
  std::vector<ChunkState> pending;
  for (const ChunkState& c : meta.chunks) {
    if (!c.finished()) pending.push_back(c);
  }
  return pending;
}

std::uint64_t recorded_bytes(const DownloadMeta& meta) {
  std::uint64_t sum = 0;
  for (const ChunkState& c : meta.chunks) sum += c.downloaded;
  return sum;
}

std::filesystem::path meta_path_for(const std::filesystem::path& zip_path) {
  std::filesystem::path p = zip_path;
  p.replace_extension("download.meta");
  return p;
}

Result<DownloadMeta> load_download_meta(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return os_failure();
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return os_failure();
  if (utf8_lossy(text) != text) return fail("stream did not contain valid UTF-8");
  return json::parse_record(text, download_meta_spec());
}

std::string download_meta_text(const DownloadMeta& meta) {
  return json::to_json(download_meta_spec(), meta, Writer::Style::Pretty);
}

Status write_download_meta_file(const std::filesystem::path& path, const DownloadMeta& meta) {
  const std::string text = download_meta_text(meta);
  std::string temp = path.string() + ".tmp-XXXXXX";
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return os_failure();

  auto give_up = [&]() -> Status {
    Error error = os_failure();
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  if (::fchmod(fd, 0644) != 0 || !write_all(fd, text) || ::fsync(fd) != 0) return give_up();
  if (::close(fd) != 0) {
    Error error = os_failure();
    ::unlink(temp.c_str());
    return error;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    Error error = os_failure();
    ::unlink(temp.c_str());
    return error;
  }
  // Make the rename itself durable; a failure here leaves a complete file either way.
  std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

}  // namespace launcher
