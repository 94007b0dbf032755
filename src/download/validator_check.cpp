/*
 * AnswerCheck holds the SHA-256 of a range of the file on disk, then hashes an answer's first
 * bytes up to that range's length, so that equal() can compare the two once complete().
 * ValidatorCheck keeps the plan's validator in kept_ and a list of validators known to name the
 * same bytes. restart reads that validator from the shared plan, take writes a new one into it,
 * and both do so under the plan's mutex. learn adds the validators whose answers passed a check,
 * and range_for chooses which written bytes a check asks for again.
 */
#include "download/validator_check.h"

#include <algorithm>

namespace launcher::download {

bool AnswerCheck::prepare(const std::filesystem::path& zip_path, CheckRange range) {
  // The range is dropped before the read, so a failed read leaves the check cleared: complete()
  // and goes_on_to() are false, and no earlier range stays paired with a new digest.
  range_.reset();
  auto expected = hash_file_range(zip_path, range.first, range.length());
  if (!expected) return false;
  expected_ = std::move(*expected);
  seen_.reset();
  received_ = 0;
  range_ = range;
  return true;
}

std::size_t AnswerCheck::take(const char* data, std::size_t n) {
  if (!range_) return 0;
  // Only what is still missing from the range counts. For example, with a range of 65536 bytes,
  // 60000 received and n = 10000, used is 5536, and the caller treats the remaining 4464 bytes as
  // the chunk's own.
  const auto used = static_cast<std::size_t>(std::min<std::uint64_t>(n, range_->length() - received_));
  seen_.update(data, used);
  received_ += used;
  return used;
}

ValidatorCheck::ValidatorCheck(std::shared_ptr<SharedPlan> plan, bool checks)
    : plan_(std::move(plan)), checks_(checks) {
  restart();
}

void ValidatorCheck::restart() {
  std::lock_guard lock(plan_->mutex);
  kept_ = plan_->plan.validator.value_or("");
  // The list starts again with only the plan's validator, so validators learned for an earlier
  // plan no longer count.
  same_ = {kept_};
}

bool ValidatorCheck::known(const AnswerValidators& answer) {
  return std::any_of(same_.begin(), same_.end(), [&](const std::string& v) { return matches_validator(v, answer); });
}

std::string ValidatorCheck::shown(const AnswerValidators& answer) { return same_kind_validator(kept_, answer); }

void ValidatorCheck::learn(const AnswerValidators& answer) {
  // The check against the list keeps a validator from being added twice.
  if (!known(answer)) same_.push_back(shown(answer));
}

bool ValidatorCheck::take(const AnswerValidators& answer) {
  // Bytes of an accepted answer still on their way could come from another version than the one
  // being adopted.
  if (receiving_ > 0) return false;
  std::lock_guard lock(plan_->mutex);
  if (recorded_bytes(plan_->plan) > 0) return false;
  kept_ = shown(answer);
  same_ = {kept_};
  // The plan itself now names the new validator.
  plan_->plan.validator = kept_;
  return true;
}

std::optional<CheckRange> ValidatorCheck::range_for(const ChunkState& chunk) const {
  // The last `written` bytes before `end`.
  auto before = [](std::uint64_t end, std::uint64_t written) {
    return CheckRange{end - std::min(kCheckBytes, written), end - 1};
  };
  // For a chunk with written bytes, the range ends at its last written byte. For example, offset 0
  // with 200000 downloaded gives the range {134464, 199999}.
  if (chunk.downloaded > 0) return before(chunk.offset + chunk.downloaded, chunk.downloaded);
  std::lock_guard lock(plan_->mutex);
  const std::vector<ChunkState>& chunks = plan_->plan.chunks;
  auto previous = std::find_if(chunks.begin(), chunks.end(),
                               [&](const ChunkState& c) { return c.offset + c.size == chunk.offset; });
  // The finished chunk just before this one ends at chunk.offset, so the answer's bytes after the
  // check go on with this chunk.
  if (previous != chunks.end() && previous->finished()) return before(chunk.offset, previous->size);
  auto most = std::max_element(chunks.begin(), chunks.end(), [&](const ChunkState& a, const ChunkState& b) {
    // The chunk's own count is taken as 0, so that another chunk wins whenever one has written
    // bytes.
    return (a.index == chunk.index ? 0 : a.downloaded) < (b.index == chunk.index ? 0 : b.downloaded);
  });
  // This covers an empty list, a tie of zeros won by the chunk itself, and a case where nothing is
  // written anywhere.
  if (most == chunks.end() || most->index == chunk.index || most->downloaded == 0) return std::nullopt;
  return before(most->offset + most->downloaded, most->downloaded);
}

}  // namespace launcher::download
