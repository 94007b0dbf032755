#pragma once
// The record of the current download, kept in AppState's active_download slot.
// A copy shares the plan, the status byte, the byte counter and the client.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "download/download_meta.h"

namespace launcher {

enum class DownloadStatus : std::uint8_t { Idle = 0, Downloading = 1, Paused = 2, Cancelled = 3, Completed = 4 };

class DownloadClient;  // the shared HTTP client of the chunk requests

struct SharedMeta {
  std::mutex mutex;
  DownloadMeta meta;
};

struct DownloadContext {
  std::string request_url;
  std::filesystem::path zip_path;
  std::filesystem::path meta_path;
  std::shared_ptr<SharedMeta> meta;
  std::shared_ptr<std::atomic<std::uint8_t>> download_status;
  std::shared_ptr<std::atomic<std::uint64_t>> downloaded_bytes;
  std::shared_ptr<DownloadClient> http_client;
  std::string expected_sha256;
};

}  // namespace launcher
