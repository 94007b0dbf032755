#include "download/prefix_digest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>

#include "runtime/runtime.h"
#include "util/text.h"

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

// Feeds [from, to) of the file, or from `from` to its end, into state.
bool feed(const std::filesystem::path& path, std::uint64_t from, std::optional<std::uint64_t> length, Sha256& sha) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const bool read = hash_file_part(fd, from, length, sha);
  const int error = errno;
  ::close(fd);
  errno = error;
  return read;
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
    if (feed(path, state->hashed, end - state->hashed, state->sha)) {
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
  // Open first: a missing file fails with the file system's text.
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(os_error_text(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  const bool read = hash_file_part(fd, state_->hashed, std::nullopt, state_->sha);
  const int error = errno;
  ::close(fd);
  if (!read) {
    state_ = std::make_unique<State>();
    return fail(os_error_text(error));
  }
  std::string hex = state_->sha.hex_digest();
  state_ = std::make_unique<State>();
  return hex;
}

}  // namespace launcher
