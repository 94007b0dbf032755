// The validators known for a plan and the written bytes a check asks again.

#include "download/validator_check.h"

#include <gtest/gtest.h>

namespace launcher::download {
namespace {

constexpr std::uint64_t kChunk = CHUNK_SIZE;

std::shared_ptr<SharedPlan> plan_of(std::vector<std::uint64_t> downloaded, std::optional<std::string> validator) {
  auto shared = std::make_shared<SharedPlan>();
  shared->plan = new_download_meta("http://127.0.0.1/game.zip", downloaded.size() * kChunk, kChunk).value();
  shared->plan.validator = std::move(validator);
  for (std::size_t i = 0; i < downloaded.size(); ++i) shared->plan.chunks[i].downloaded = downloaded[i];
  return shared;
}

AnswerValidators etag(std::string tag) { return {std::move(tag), "Tue, 14 Nov 2023 22:13:20 GMT"}; }

// Right before the chunk's next byte when those bytes are written (its own, or
// the finished previous chunk's), else the last written bytes of the chunk with
// the most, else none.
TEST(ValidatorCheckTest, TheCheckAsksForWrittenBytesNearestTheChunk) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> downloaded;
    std::size_t chunk;
    std::optional<CheckRange> expected;
  };
  const std::vector<Case> cases = {
      {"its own bytes", {0, 100'000, 0}, 1, CheckRange{kChunk + 100'000 - kCheckBytes, kChunk + 99'999}},
      {"fewer own bytes than a check", {0, 1000, 0}, 1, CheckRange{kChunk, kChunk + 999}},
      {"the finished previous chunk", {kChunk, 0, 0}, 1, CheckRange{kChunk - kCheckBytes, kChunk - 1}},
      {"the chunk with the most",
       {0, 0, 500'000, 0, 200'000},
       3,
       CheckRange{2 * kChunk + 500'000 - kCheckBytes, 2 * kChunk + 499'999}},
      {"the first chunk, the next one written",
       {0, 300'000},
       0,
       CheckRange{kChunk + 300'000 - kCheckBytes, kChunk + 299'999}},
      {"nothing written", {0, 0, 0}, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared = plan_of(c.downloaded, "\"a\"");
    ValidatorCheck check(shared, true);
    const std::optional<CheckRange> range = check.range_for(shared->plan.chunks[c.chunk]);
    ASSERT_EQ(range.has_value(), c.expected.has_value());
    if (!range) continue;
    EXPECT_EQ(range->first, c.expected->first);
    EXPECT_EQ(range->last, c.expected->last);
  }
}

// A validator is known once learned; taken only while nothing is written or
// being received, and then the only one known, and the plan's.
TEST(ValidatorCheckTest, ValidatorsAreLearnedOrTakenOnlyWithNothingToMix) {
  auto shared = plan_of({0, 0}, "\"a\"");
  ValidatorCheck check(shared, true);
  EXPECT_TRUE(check.known(etag("W/\"a\"")));
  EXPECT_TRUE(check.known({"", ""}));  // none of the plan's kind tells nothing
  EXPECT_FALSE(check.known(etag("\"b\"")));

  check.answer_started();
  EXPECT_FALSE(check.take(etag("\"b\"")));  // bytes of "a" are on their way
  check.answer_ended();
  EXPECT_TRUE(check.take(etag("\"b\"")));
  EXPECT_EQ(shared->plan.validator, "\"b\"");
  EXPECT_FALSE(check.known(etag("\"a\"")));

  check.learn(etag("\"c\""));
  EXPECT_TRUE(check.known(etag("\"c\"")));
  shared->plan.chunks[0].downloaded = 1;
  EXPECT_FALSE(check.take(etag("\"d\"")));  // written bytes
  check.restart();                          // a new plan
  EXPECT_FALSE(check.known(etag("\"c\"")));
  EXPECT_TRUE(check.known(etag("\"b\"")));
}

}  // namespace
}  // namespace launcher::download
