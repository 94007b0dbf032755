#pragma once
// The payload of "download://progress" and how its values are computed.

#include <chrono>
#include <cstdint>
#include <string>

namespace launcher::download {

struct DownloadProgress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  double percent = 0;
  std::uint64_t speed_bps = 0;
  std::uint64_t remaining_secs = 0;
};

// The values for d bytes present of total, elapsed seconds after the loop began.
DownloadProgress make_download_progress(std::uint64_t downloaded, std::uint64_t total, double elapsed_secs);

// Compact JSON, fields in declaration order; a percent that is not finite is null.
std::string download_progress_json(const DownloadProgress& progress);

// Seconds since start as a double (whole seconds plus nanoseconds).
double seconds_since(std::chrono::steady_clock::time_point start);

}  // namespace launcher::download
