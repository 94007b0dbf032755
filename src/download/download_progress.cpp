/*
 * Turns byte counts and elapsed time into the progress payload, then writes it as compact JSON.
 * Speed is the average since the loop began, not a recent rate, and the remaining time is derived
 * from that average.
 */
#include "download/download_progress.h"

#include <cmath>
#include <limits>

#include "json/writer.h"

namespace launcher::download {

DownloadProgress make_download_progress(std::uint64_t downloaded, std::uint64_t total, double elapsed_secs) {
  DownloadProgress p;
  p.downloaded = downloaded;
  p.total = total;
  p.percent = static_cast<double>(downloaded) / static_cast<double>(total) * 100.0;
  if (elapsed_secs > 0) {
    double speed = static_cast<double>(downloaded) / elapsed_secs;
    // A double at or above 2^64 cannot be converted to uint64_t, so such speeds are clamped to its
    // maximum instead.
    constexpr double kMax = 18446744073709551615.0;  // rounds to 2^64
    p.speed_bps = speed >= kMax ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(speed);
  }
  if (p.speed_bps > 0) {
    std::uint64_t left = downloaded >= total ? 0 : total - downloaded;
    // Whole seconds, rounded down: 100 MB left at 10 MB/s gives 10; while the speed is still 0 the
    // value stays 0.
    p.remaining_secs = left / p.speed_bps;
  }
  return p;
}

std::string download_progress_json(const DownloadProgress& p) {
  json::Writer w;
  w.begin_object();
  w.key("downloaded").u64(p.downloaded);
  w.key("total").u64(p.total);
  w.key("percent").f64(p.percent);
  w.key("speed_bps").u64(p.speed_bps);
  w.key("remaining_secs").u64(p.remaining_secs);
  w.end_object();
  return w.take();
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace launcher::download
