/*
 * Hashes game.zip from its start in the background as the leading run of finished chunks grows.
 * advance raises the target and starts a pool job only when none is running. The job reads from
 * what was hashed up to the target outside the lock, and loops until it catches up or a read
 * fails. finish and restart wait for the job, then replace the state so the next digest starts
 * from zero.
 */
#include "download/prefix_digest.h"

#include <chrono>
#include <optional>

#include "runtime/runtime.h"

namespace launcher::download {
namespace {

// Where the leading run of finished chunks ends.
std::uint64_t finished_prefix(const DownloadMeta& meta) {
  std::uint64_t end = 0;
  for (const ChunkState& c : meta.chunks) {
    // Chunks at 0+4 and 4+4 finished, then 8+4 unfinished, give 8; a gap before a finished chunk
    // ends the run too.
    if (!c.finished() || c.offset != end) break;
    end = c.offset + c.size;
  }
  return end;
}

}  // namespace

PrefixDigest::PrefixDigest(std::filesystem::path path) : path_(std::move(path)), state_(std::make_unique<State>()) {}

PrefixDigest::~PrefixDigest() { wait_for_job(); }

void PrefixDigest::wait_for_job() {
  if (job_.valid()) job_.wait();
}

void PrefixDigest::advance(const DownloadMeta& meta) {
  const std::uint64_t end = finished_prefix(meta);
  // The job gets a raw pointer, so restart and finish wait for it before the state is replaced.
  State* state = state_.get();
  {
    std::lock_guard lock(state->mutex);
    if (state->failed || end <= state->target) return;
    state->target = end;
    if (state->running) return;
    state->running = true;
  }
  job_ = runtime::spawn_blocking([state, path = path_] { hash_to_target(*state, path); });
}

void PrefixDigest::hash_to_target(State& state, const std::filesystem::path& path) {
  for (;;) {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    {
      std::lock_guard lock(state.mutex);
      if (state.failed || state.hashed >= state.target) {
        state.running = false;
        return;
      }
      from = state.hashed;
      to = state.target;
    }
    const bool fed = feed_file(path, from, to - from, state.sha).ok();
    std::lock_guard lock(state.mutex);
    if (fed) {
      state.hashed = to;
    } else {
      state.failed = true;
    }
  }
}

void PrefixDigest::restart() {
  wait_for_job();
  state_ = std::make_unique<State>();
}

util::Result<std::string> PrefixDigest::finish() {
  wait_for_job();
  // After a failed read the partial hash is dropped, and the whole file is read again from offset
  // zero.
  if (state_->failed) state_ = std::make_unique<State>();
  util::Status fed = feed_file(path_, state_->hashed, std::nullopt, state_->sha);
  if (!fed) {
    state_ = std::make_unique<State>();
    return util::failure_of(fed);
  }
  std::string hex = state_->sha.hex_digest();
  state_ = std::make_unique<State>();
  return hex;
}

}  // namespace launcher::download
