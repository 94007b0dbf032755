#include "download/prefix_digest.h"

#include <chrono>
#include <optional>

#include "runtime/runtime.h"

namespace launcher {
namespace {

// Where the leading run of finished chunks ends.
std::uint64_t finished_prefix(const DownloadMeta& meta) {
  std::uint64_t end = 0;
  for (const ChunkState& c : meta.chunks) {
    if (!c.finished() || c.offset != end) break;
    end = c.offset + c.size;
  }
  return end;
}

}  // namespace

PrefixDigest::PrefixDigest(std::filesystem::path path)
    : path_(std::move(path)), state_(std::make_unique<State>()) {}

PrefixDigest::~PrefixDigest() { wait_for_job(); }

void PrefixDigest::wait_for_job() {
  if (job_.valid()) job_.wait();
}

void PrefixDigest::advance(const DownloadMeta& meta) {
  if (job_.valid() && job_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  const std::uint64_t end = finished_prefix(meta);
  if (state_->failed || end <= state_->hashed) return;
  State* state = state_.get();
  job_ = runtime::spawn_blocking([state, path = path_, end] {
    if (feed_file(path, state->hashed, end - state->hashed, state->sha)) {
      state->hashed = end;
    } else {
      state->failed = true;
    }
  });
}

void PrefixDigest::restart() {
  wait_for_job();
  state_ = std::make_unique<State>();
}

Result<std::string> PrefixDigest::finish() {
  wait_for_job();
  if (state_->failed) state_ = std::make_unique<State>();
  Status fed = feed_file(path_, state_->hashed, std::nullopt, state_->sha);
  if (!fed) {
    state_ = std::make_unique<State>();
    return failure_of(fed);
  }
  std::string hex = state_->sha.hex_digest();
  state_ = std::make_unique<State>();
  return hex;
}

}  // namespace launcher
