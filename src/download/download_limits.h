#pragma once
// How long a download goes on against a server that does not deliver. A line
// slower than the lowest speed is as good as stalled: a transfer that keeps
// below it is ended and tried again, and a download that gains less than the
// lowest speed over the give-up time stops and tells the player why. Passes
// that gained nothing wait longer each time (or as long as the server asked
// with Retry-After), so that an outage of seconds is ridden out without a storm
// of requests. The shipped values are below; tests lower them through the
// environment variables named beside them.

#include <chrono>
#include <cstdint>
#include <optional>

namespace launcher::download {

// How long the loop and its transfers go without looking at the status (a pause, a cancel).
inline constexpr auto STOP_CHECK_INTERVAL = std::chrono::milliseconds(50);

struct DownloadLimits {
  using Clock = std::chrono::steady_clock;

  std::uint64_t lowest_speed_bps = 4096;                       // LAUNCHER_LOWEST_SPEED_BPS
  std::chrono::milliseconds give_up_after{120'000};            // LAUNCHER_DOWNLOAD_GIVE_UP_MS
  std::chrono::milliseconds first_pass_wait{500};              // LAUNCHER_PASS_WAIT_MS
  static constexpr std::uint64_t kLongestPassWaitFactor = 30;  // the wait doubles up to 30 times the first

  // The shipped values, each replaced by its environment variable when that
  // holds a positive whole number.
  static DownloadLimits from_environment();

  // The wait before the next pass after `idle_passes` passes in a row gained
  // nothing: none after a pass that gained, then the first wait, doubling up to
  // its longest. A Retry-After is honoured up to half the give-up time.
  std::chrono::milliseconds pass_wait(std::uint64_t idle_passes,
                                      std::optional<std::chrono::milliseconds> retry_after) const;

  // Whether the chunks a pass left unfinished got anywhere, having received
  // `bytes` in `took`: a byte or two is not progress, the lowest speed is.
  bool pass_gained(std::uint64_t bytes, Clock::duration took) const;
};

// The give-up clock of one download: it gives up once the download has
// received less than lowest_speed_bps times give_up_after in a stretch of
// give_up_after.
class ProgressWatch {
 public:
  using Clock = std::chrono::steady_clock;

  ProgressWatch(const DownloadLimits& limits, Clock::time_point now);
  void add(std::uint64_t bytes, Clock::time_point now);
  bool gave_up(Clock::time_point now) const { return now - since_ >= give_up_after_; }
  // A pause, a resume or a new plan starts the clock afresh.
  void restart(Clock::time_point now);

 private:
  std::chrono::milliseconds give_up_after_;
  std::uint64_t enough_;        // bytes that count as progress within give_up_after
  Clock::time_point since_;     // the start of the current stretch
  std::uint64_t received_ = 0;  // in the current stretch
};

}  // namespace launcher::download
