/*
 * Builds, checks, reads and writes the chunk plan of a package download. new_download_meta tiles
 * total_size into fixed-size chunks, and is_well_formed_plan accepts a loaded plan only when it
 * matches exactly that tiling with CHUNK_SIZE. The resume file is read whole and checked as UTF-8.
 * It is then parsed with one of two record specs, chosen by its first non-blank character. Text
 * that yields no plan comes back as damage rather than as a read error, so the caller can set it
 * aside. Writing always uses the object spec, which adds the optional validator to the six shared
 * fields.
 */
#include "download/download_meta.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>

#include "json/fields.h"
#include "log/logger.h"
#include "platform/atomic_file.h"
#include "util/text.h"

namespace launcher::download {
namespace {

std::uint64_t unix_now() {
  // Wall-clock seconds, not steady time: the stamps are stored in the resume file and must keep
  // their meaning after a restart.
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// Keeps the errno of a failed call as the file system's message.
util::Error os_failure() { return util::fail(util::os_error_text(errno)); }

}  // namespace

const json::RecordSpec<ChunkState>& chunk_state_spec() {
  // Built once, on the first call, and shared by both plan specs; a missing hash is written as
  // null rather than left out, so every chunk entry has the same five keys.
  static const json::RecordSpec<ChunkState> spec{
      "ChunkState",
      {
          json::u64_field("index", &ChunkState::index),
          json::u64_field("offset", &ChunkState::offset),
          json::u64_field("size", &ChunkState::size),
          json::u64_field("downloaded", &ChunkState::downloaded),
          json::optional_string_field("hash", &ChunkState::hash, json::WhenNone::WriteNull),
      }};
  return spec;
}

namespace {

// The six fields of both forms; the array form has these only.
const json::RecordSpec<DownloadMeta>& download_meta_array_spec() {
  // This is also the base that download_meta_spec copies, so the two forms cannot drift apart in
  // these six fields.
  static const json::RecordSpec<DownloadMeta> spec{
      "DownloadMeta",
      {
          json::string_field("url", &DownloadMeta::url),
          json::u64_field("total_size", &DownloadMeta::total_size),
          json::u64_field("chunk_size", &DownloadMeta::chunk_size),
          json::list_field("chunks", &DownloadMeta::chunks, chunk_state_spec()),
          json::u64_field("created_at", &DownloadMeta::created_at),
          json::u64_field("last_updated", &DownloadMeta::last_updated),
      }};
  return spec;
}

bool is_sha256_hex(const std::string& text) {
  // Either letter case is accepted; 64 hex digits are the 32 bytes of a SHA-256 digest.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// Text a server could have sent as a header value: no line break or other
// control character, which would add lines of its own to the requests it goes into.
bool is_header_value(const std::string& text) {
  return std::none_of(text.begin(), text.end(), [](char c) {
    // The cast comes first because a plain char may be signed; bytes of 0x80 and above (UTF-8
    // sequences) would then count as below 0x20 and be refused.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

}  // namespace

const json::RecordSpec<DownloadMeta>& download_meta_spec() {
  // A lambda that runs at once lets the static be initialized a single time, from a copy of the
  // array spec.
  static const json::RecordSpec<DownloadMeta> spec = [] {
    json::RecordSpec<DownloadMeta> object_form = download_meta_array_spec();
    // Omit keeps the key out when there is no validator, so the text of a plan without one has
    // exactly the six shared keys.
    object_form.fields.push_back(
        json::optional_string_field("validator", &DownloadMeta::validator, json::WhenNone::Omit));
    return object_form;
  }();
  return spec;
}

util::Result<DownloadMeta> new_download_meta(std::string url, std::uint64_t total_size, std::uint64_t chunk_size) {
  if (chunk_size == 0) return util::fail("chunk size must not be 0");
  // One entry per chunk must fit in memory; beyond a terabyte-scale plan the
  // package is refused rather than the process running out of memory.
  constexpr std::uint64_t kMaxChunks = std::uint64_t{1} << 24;
  // Ceiling division that cannot overflow: 20 MiB in 8 MiB chunks gives 2 full chunks plus 1 for
  // the 4 MiB rest, so 3 chunks.
  std::uint64_t count = total_size / chunk_size + (total_size % chunk_size != 0 ? 1 : 0);
  // This is checked before reserve, so an oversized count never reaches an allocation.
  if (count > kMaxChunks) return util::fail("package too large: " + std::to_string(total_size) + " bytes");

  DownloadMeta meta;
  meta.url = std::move(url);
  meta.total_size = total_size;
  meta.chunk_size = chunk_size;
  meta.chunks.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint64_t offset = i * chunk_size;
    // offset stays below total_size because i < count, so the subtraction cannot wrap; the last
    // chunk takes the remainder, e.g. 20 MiB - 16 MiB = 4 MiB.
    meta.chunks.push_back({i, offset, std::min(chunk_size, total_size - offset), 0, std::nullopt});
  }
  meta.created_at = unix_now();
  meta.last_updated = unix_now();
  return meta;
}

bool is_well_formed_plan(const DownloadMeta& meta) {
  // The engine only makes CHUNK_SIZE plans, so a plan with any other chunk size is stale even when
  // it is otherwise consistent.
  if (meta.chunk_size != CHUNK_SIZE) return false;
  if (meta.validator && !is_header_value(*meta.validator)) return false;
  const std::uint64_t count = meta.total_size / CHUNK_SIZE + (meta.total_size % CHUNK_SIZE != 0 ? 1 : 0);
  // The count is compared before any indexing, so the loop below never reads past the vector.
  if (meta.chunks.size() != count) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const ChunkState& c = meta.chunks[i];
    const std::uint64_t offset = i * CHUNK_SIZE;  // below total_size: no overflow
    // Each chunk must sit exactly where new_download_meta would put it; one downloaded count above
    // its size, or one malformed hash, makes the whole file stale.
    if (c.index != i || c.offset != offset || c.size != std::min(CHUNK_SIZE, meta.total_size - offset) ||
        c.downloaded > c.size || (c.hash && !is_sha256_hex(*c.hash))) {
      return false;
    }
  }
  return true;
}

std::uint64_t longest_resume_file(std::uint64_t package_bytes) {
  // A chunk takes about 250 bytes of pretty text at most (four 20-digit numbers
  // and a digest); the rest of the record, its URL included, far less than the
  // allowance for it. At most 2^41 chunks: no overflow.
  constexpr std::uint64_t kPerChunk = 512;
  constexpr std::uint64_t kRecord = 64 * 1024;
  // For example, a 20 MiB package gives (2 + 1) * 512 + 65536 = 67072 bytes; the +1 covers a
  // partial last chunk.
  return (package_bytes / CHUNK_SIZE + 1) * kPerChunk + kRecord;
}

std::vector<ChunkState> collect_pending_chunks(const DownloadMeta& meta) {
  std::vector<ChunkState> pending;
  for (const ChunkState& c : meta.chunks) {
    // These are copies, so later changes to the pending list do not touch the plan.
    if (!c.finished()) pending.push_back(c);
  }
  return pending;
}

std::uint64_t recorded_bytes(const DownloadMeta& meta) {
  std::uint64_t sum = 0;
  // Nothing is clamped here: in a well-formed plan each term is at most its chunk's size, so the
  // sum is at most total_size.
  for (const ChunkState& c : meta.chunks) sum += c.downloaded;
  return sum;
}

std::filesystem::path meta_path_for(const std::filesystem::path& zip_path) {
  std::filesystem::path p = zip_path;
  // "game.zip" becomes "game.download.meta"; a path with no extension gets ".download.meta"
  // appended.
  p.replace_extension("download.meta");
  return p;
}

util::Result<DownloadMeta> load_download_meta(const std::filesystem::path& path) {
  auto content = read_resume_file(path);
  if (!content) return util::failure_of(content);
  // A readable file without a plan becomes a plain failure carrying the damage text, so callers
  // that only want a plan need not tell the two cases apart.
  if (!content->plan) return util::fail(content->damage);
  return std::move(*content->plan);
}

util::Result<ResumeFileContent> read_resume_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return os_failure();
  // The whole file is read; the in.bad() check afterwards separates a read error from the normal
  // end of input.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return os_failure();
  ResumeFileContent content;
  // Invalid bytes make the lossy conversion differ from the input, and that counts as damage, not
  // as a read error.
  if (util::utf8_lossy(text) != text) {
    content.damage = "stream did not contain valid UTF-8";
    return content;
  }
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  // Only a leading '[' selects the six-field spec; any other text, empty text included, is parsed
  // with the spec that also accepts validator.
  const bool array_form = first != std::string::npos && text[first] == '[';
  auto plan = json::parse_record(text, array_form ? download_meta_array_spec() : download_meta_spec());
  if (plan) {
    content.plan = std::move(*plan);
  } else {
    // The parser's message becomes the damage text that set_aside_damaged_resume_file logs.
    content.damage = plan.error();
  }
  return content;
}

std::filesystem::path damaged_resume_file_path(const std::filesystem::path& meta_path) {
  std::filesystem::path p = meta_path;
  p += ".damaged";
  return p;
}

util::Status set_aside_damaged_resume_file(const std::filesystem::path& meta_path, const std::string& damage) {
  const std::filesystem::path aside = damaged_resume_file_path(meta_path);
  std::error_code ec;
  // The error_code overload turns a failed rename into a returned Status instead of an exception.
  std::filesystem::rename(meta_path, aside, ec);
  if (ec) return util::fail(util::os_error_text(ec.value()));
  // The warning is logged only after the rename has succeeded.
  log::log_message(
      log::LogLevel::Warn, "download",
      "续传文件已损坏（" + damage + "），已另存为 " + util::path_text(aside.filename()) + "，重新规划下载");
  return util::ok_status();
}

std::string download_meta_text(const DownloadMeta& meta) {
  return json::to_json(download_meta_spec(), meta, json::Writer::Style::Pretty);
}

util::Status write_download_meta_file(const std::filesystem::path& path, const DownloadMeta& meta) {
  return platform::write_file_atomically(path, download_meta_text(meta), 0644);
}

}  // namespace launcher::download
