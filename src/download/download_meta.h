#pragma once
// The chunk plan of one package download and the progress of each chunk, in
// memory and in the resume file "game.download.meta".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "json/record.h"
#include "util/result.h"

namespace launcher::download {

inline constexpr std::uint64_t CHUNK_SIZE = 8 * 1024 * 1024;

struct ChunkState {
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t downloaded = 0;
  std::optional<std::string> hash;  // lowercase hex SHA-256 of the bytes of the last finished run

  bool finished() const { return downloaded >= size; }
};

struct DownloadMeta {
  std::string url;
  std::uint64_t total_size = 0;
  std::uint64_t chunk_size = CHUNK_SIZE;
  std::vector<ChunkState> chunks;
  std::uint64_t created_at = 0;
  std::uint64_t last_updated = 0;
  // The validator of the size answer the plan was made from (ETag, else
  // Last-Modified). An extra key of the object form, left out when absent, so
  // resume files stay readable both ways between versions of the launcher.
  std::optional<std::string> validator;
};

const json::RecordSpec<ChunkState>& chunk_state_spec();
const json::RecordSpec<DownloadMeta>& download_meta_spec();

// A fresh plan: ceil(total_size / chunk_size) contiguous chunks, nothing downloaded.
// Fails when the plan could not be held in memory (a size near 2^64 bytes).
util::Result<DownloadMeta> new_download_meta(std::string url, std::uint64_t total_size, std::uint64_t chunk_size);

// Whether a plan is one the engine could have made and kept: chunks of
// CHUNK_SIZE tiling total_size exactly, none recorded past its end, every hash
// absent or 64 hexadecimal digits, a validator free of control characters. A
// resume file that fails this is stale.
bool is_well_formed_plan(const DownloadMeta& meta);

// The longest resume file a plan for a package of at most `package_bytes` can
// have, with room to spare; a longer file is stale without being read.
std::uint64_t longest_resume_file(std::uint64_t package_bytes);

// Copies of the chunks with downloaded < size, in the order of the plan.
std::vector<ChunkState> collect_pending_chunks(const DownloadMeta& meta);

// Bytes recorded as written over all chunks.
std::uint64_t recorded_bytes(const DownloadMeta& meta);

// "game.download.meta" beside "game.zip": the package path with its extension
// replaced by "download.meta".
std::filesystem::path meta_path_for(const std::filesystem::path& zip_path);

// Reads and parses the whole resume file.
util::Result<DownloadMeta> load_download_meta(const std::filesystem::path& path);

// The resume file as read: its plan, or why its text is none (zeros, cut JSON,
// bad UTF-8, wrong types: the reader's message). A file that cannot be read at
// all (no access, say) is an error instead: its content may still be good.
struct ResumeFileContent {
  std::optional<DownloadMeta> plan;
  std::string damage;
};
util::Result<ResumeFileContent> read_resume_file(const std::filesystem::path& path);

// "game.download.meta.damaged" beside the resume file.
std::filesystem::path damaged_resume_file_path(const std::filesystem::path& meta_path);

// Moves a resume file that holds no plan out of the way, to
// damaged_resume_file_path (an older one there is replaced), where it is kept for
// inspection and never read again; logs why. Fails with the file system's message.
util::Status set_aside_damaged_resume_file(const std::filesystem::path& meta_path, const std::string& damage);

// The pretty JSON text of the resume file.
std::string download_meta_text(const DownloadMeta& meta);

// Writes the resume file so that it is always either the old or the new text:
// a temporary file in the same folder, flushed to disk, then renamed over path.
util::Status write_download_meta_file(const std::filesystem::path& path, const DownloadMeta& meta);

}  // namespace launcher::download
