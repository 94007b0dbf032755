/*
 * Turns DownloadLimits into timing decisions: environment settings overlay the shipped values,
 * pass_wait spaces out idle passes, pass_gained judges a pass against the lowest speed, and
 * ProgressWatch restarts its give-up stretch whenever enough bytes arrive.
 */
#include "download/download_limits.h"

#include <algorithm>

#include "util/env_setting.h"

namespace launcher::download {

DownloadLimits DownloadLimits::from_environment() {
  DownloadLimits limits;
  if (auto bps = util::positive_env_setting("LAUNCHER_LOWEST_SPEED_BPS")) limits.lowest_speed_bps = *bps;
  limits.give_up_after = util::milliseconds_setting("LAUNCHER_DOWNLOAD_GIVE_UP_MS", limits.give_up_after);
  limits.first_pass_wait = util::milliseconds_setting("LAUNCHER_PASS_WAIT_MS", limits.first_pass_wait);
  return limits;
}

std::chrono::milliseconds DownloadLimits::pass_wait(std::uint64_t idle_passes,
                                                    std::optional<std::chrono::milliseconds> retry_after) const {
  std::chrono::milliseconds wait{0};
  if (idle_passes > 0) {
    const std::chrono::milliseconds longest = first_pass_wait * static_cast<std::int64_t>(kLongestPassWaitFactor);
    wait = first_pass_wait;
    // With the shipped 500 ms, idle_passes 1 waits 500 ms, 5 waits 8000 ms, and 6 or more reach
    // the 15000 ms cap.
    for (std::uint64_t i = 1; i < idle_passes && wait < longest; ++i) wait *= 2;
    wait = std::min(wait, longest);
  }
  // A Retry-After lengthens even a zero wait, but never past half the give-up time (60000 ms
  // shipped).
  if (retry_after) wait = std::max(wait, std::min(*retry_after, give_up_after / 2));
  return wait;
}

bool DownloadLimits::pass_gained(std::uint64_t bytes, Clock::duration took) const {
  // A pass under one second counts as one second, so it needs at least lowest_speed_bps bytes.
  const double secs = std::max(1.0, std::chrono::duration<double>(took).count());
  return static_cast<double>(bytes) >= static_cast<double>(lowest_speed_bps) * secs;
}

// With the shipped values, enough_ is 4096 times 120 s, 491520 bytes; the give-up time rounds up
// to whole seconds.
ProgressWatch::ProgressWatch(const DownloadLimits& limits, Clock::time_point now)
    : give_up_after_(limits.give_up_after),
      enough_(std::max<std::uint64_t>(
          1, limits.lowest_speed_bps * static_cast<std::uint64_t>(std::max<std::int64_t>(
                                           1, std::chrono::ceil<std::chrono::seconds>(limits.give_up_after).count())))),
      since_(now) {}

void ProgressWatch::add(std::uint64_t bytes, Clock::time_point now) {
  received_ += bytes;
  if (received_ >= enough_) restart(now);
}

void ProgressWatch::restart(Clock::time_point now) {
  since_ = now;
  received_ = 0;
}

}  // namespace launcher::download
