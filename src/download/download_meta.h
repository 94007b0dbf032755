#pragma once
// The chunk plan of one package download and the progress of each chunk, in
// memory and in the resume file "game.download.meta".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace launcher {

inline constexpr std::uint64_t CHUNK_SIZE = 8 * 1024 * 1024;

struct ChunkState {
  std::uint64_t index = 0;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t downloaded = 0;
  std::optional<std::string> hash;
};

struct DownloadMeta {
  std::string url;
  std::uint64_t total_size = 0;
  std::uint64_t chunk_size = CHUNK_SIZE;
  std::vector<ChunkState> chunks;
  std::uint64_t created_at = 0;
  std::uint64_t last_updated = 0;
};

}  // namespace launcher
