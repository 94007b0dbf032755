#pragma once
// Without a configured digest, an answer that names another validator than the
// plan's is a hint to check with bytes (the rule is in package_plan.h): the
// chunk asks again for a range the plan records as written, and the answer that
// carries that validator must deliver the same bytes as the file holds. Equal
// bytes make the validator one of the plan's package for the rest of this plan;
// other bytes prove another version. With a digest nothing is checked: the
// digest settles it at the end.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "download/download_context.h"
#include "download/download_meta.h"
#include "download/package_version.h"
#include "download/sha256.h"

namespace launcher::download {

// At most this many bytes already on disk are asked again for one check.
inline constexpr std::uint64_t kCheckBytes = 64 * 1024;

// Bytes of the package the plan records as written, to be asked again.
struct CheckRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
  std::uint64_t length() const { return last - first + 1; }
};

// One attempt's check: the answer's first bytes against the file's, compared
// by their SHA-256.
class AnswerCheck {
 public:
  // Takes the digest of `range` as the file holds it; false when it cannot be
  // read (the attempt then asks without a check).
  bool prepare(const std::filesystem::path& zip_path, CheckRange range);
  void clear() { range_.reset(); }
  const std::optional<CheckRange>& range() const { return range_; }
  // Whether the answer's bytes after the check are the chunk's from `next`.
  bool goes_on_to(std::uint64_t next) const { return range_ && range_->last + 1 == next; }
  // Takes the answer's first bytes: how many of the n belong to the check.
  std::size_t take(const char* data, std::size_t n);
  bool complete() const { return range_ && received_ == range_->length(); }
  // Whether the answer's bytes equal the file's; once complete.
  bool equal() { return seen_.hex_digest() == expected_; }

 private:
  std::optional<CheckRange> range_;
  std::string expected_;
  Sha256 seen_;
  std::uint64_t received_ = 0;
};

// The validators that name the plan's package, kept for one plan: the plan's
// own and those whose answers delivered bytes equal to the file's. Used by the
// transfers of one loop, on its thread.
class ValidatorCheck {
 public:
  // The plan must outlive the check; checks are made only when `checks` is set
  // (no configured digest).
  ValidatorCheck(std::shared_ptr<SharedPlan> plan, bool checks);

  // Whether another validator is checked with bytes (else only noted).
  bool checks() const { return checks_; }
  // Forgets the validators learned: the plan was replaced.
  void restart();

  // Whether the answer names the plan's package as far as validators tell: it
  // carries none of the plan's kind, or one known to name it.
  bool known(const AnswerValidators& answer);
  // The answer's validator of the plan's kind, for messages.
  std::string shown(const AnswerValidators& answer);
  // The answer delivered the file's bytes: its validator names the plan's package.
  void learn(const AnswerValidators& answer);
  // When nothing of the package is on disk or on its way there, there is
  // nothing to mix: the answer's validator becomes the plan's (the only one
  // known). False otherwise.
  bool take(const AnswerValidators& answer);

  // An accepted answer's bytes are on their way to the file until it ends.
  void answer_started() { ++receiving_; }
  void answer_ended() { --receiving_; }

  // The range a check for `chunk` (its state as its transfer holds it) asks
  // again: the written bytes right before its next byte when there are (the
  // answer then goes on with the chunk), else the last written bytes of the
  // chunk with the most; none when nothing is written.
  std::optional<CheckRange> range_for(const ChunkState& chunk) const;

 private:
  std::shared_ptr<SharedPlan> plan_;
  const bool checks_;
  std::string kept_;               // the plan's validator the list was made for
  std::vector<std::string> same_;  // validators of kept_'s kind naming the same bytes
  int receiving_ = 0;
};

}  // namespace launcher::download
