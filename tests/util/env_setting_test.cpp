/*
 * Checks how environment settings are read: only a positive whole decimal number that fits 64 bits
 * counts, and a millisecond setting above 2147483647 or at zero keeps the given default.
 */
#include "util/env_setting.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace launcher::util {
namespace {

constexpr const char* kName = "LAUNCHER_TEST_SETTING_MS";

TEST(EnvSettingTest, OnlyAPositiveWholeNumberReplacesTheShippedValue) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  // Leading signs, blanks, units, fractions and values past UINT64_MAX all count as absent.
  const Case cases[] = {
      {"1500", 1500},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"+5", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"5s", std::nullopt},
      {"1.5", std::nullopt},
      {"18446744073709551616", std::nullopt},
  };
  // Each case overwrites the variable, and it is removed after the loop so that later tests in the
  // process see it unset.
  for (const Case& c : cases) {
    ::setenv(kName, c.text, 1);
    EXPECT_EQ(positive_env_setting(kName), c.value) << '"' << c.text << '"';
  }
  ::unsetenv(kName);
  EXPECT_EQ(positive_env_setting(kName), std::nullopt);
}

TEST(EnvSettingTest, MillisecondsBeyondTheLongestSystemWaitLeaveTheShippedValue) {
  const std::chrono::milliseconds shipped(10'000);
  struct Case {
    const char* text;
    std::chrono::milliseconds value;
  };
  // 2147483647 is the largest accepted value; one more already falls back.
  const Case cases[] = {
      {"1500", std::chrono::milliseconds(1500)},
      {"2147483647", std::chrono::milliseconds(2147483647)},
      {"2147483648", shipped},
      {"18446744073709551615", shipped},  // -1 as a signed count: no limit at all
      {"0", shipped},
  };
  for (const Case& c : cases) {
    ::setenv(kName, c.text, 1);
    EXPECT_EQ(milliseconds_setting(kName, shipped), c.value) << c.text;
  }
  ::unsetenv(kName);
  EXPECT_EQ(milliseconds_setting(kName, shipped), shipped);
}

}  // namespace
}  // namespace launcher::util
