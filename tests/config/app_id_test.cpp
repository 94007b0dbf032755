// The application id from the slot's 28 bytes: the id, the fallback and the one
// log line of each case.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>

#include "config/app_id.h"
#include "placeholder_text.h"
#include "support/temp_home.h"

namespace launcher::config {
namespace {

using Slot = std::array<unsigned char, kAppIdSlotSize>;

// The bytes given, then NUL bytes up to 28 (the bytes are cut at 28).
Slot slot_of(const std::string& bytes) {
  Slot slot{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), slot.size()), slot.begin());
  return slot;
}

struct Logged {
  std::string id;
  std::string console;
};

template <class Read>
Logged run(Read read) {
  ::testing::internal::CaptureStdout();
  std::string id = read();
  return {id, ::testing::internal::GetCapturedStdout()};
}

const std::string kFallbackError = "❌ [ERROR] config: 注入槽内容非法（应为 5 位纯数字），实际: ";
const std::string kFallbackTail = "，回退到测试 ID 30350\n";

class AppIdTest : public ::testing::Test {
 protected:
  testing::TempHome home_;  // the log file goes to a home of its own
};

TEST_F(AppIdTest, SlotsGiveTheirIdOrTheTestIdWithOneLogLine) {
  const std::string placeholder = testing::placeholder_text();
  struct Row {
    std::string bytes;
    std::string id;
    std::string console;
  };
  const Row rows[] = {
      {"12345", "12345", "ℹ️ [INFO] config: 解析 app_id: 12345\n"},
      {std::string("12345\0"
                   "678",
                   9),
       "12345", "ℹ️ [INFO] config: 解析 app_id: 12345\n"},
      {placeholder, "30350", "ℹ️ [INFO] config: app_id 未被替换（开发模式），使用测试 ID 30350\n"},
      {placeholder + "123", "30350",
       "ℹ️ [INFO] config: app_id 未被替换（开发模式），使用测试 ID 30350\n"},
      {"1234", "30350", kFallbackError + "\"1234\"" + kFallbackTail},
      {"123456", "30350", kFallbackError + "\"123456\"" + kFallbackTail},
      {"12a45", "30350", kFallbackError + "\"12a45\"" + kFallbackTail},
      {"", "30350", kFallbackError + "\"\"" + kFallbackTail},
      {"1\"3\\4", "30350", kFallbackError + "\"1\\\"3\\\\4\"" + kFallbackTail},
      {"\xFF\xFE"
       "123",
       "30350",
       kFallbackError +
           "\"\xEF\xBF\xBD\xEF\xBF\xBD"
           "123\"" +
           kFallbackTail},
      // No NUL at all: the 28 bytes are read whole.
      {std::string(28, '7'), "30350", kFallbackError + "\"" + std::string(28, '7') + "\"" + kFallbackTail},
      // The placeholder's first 22 bytes decide, even with no NUL after them.
      {placeholder + "999999", "30350",
       "ℹ️ [INFO] config: app_id 未被替换（开发模式），使用测试 ID 30350\n"},
  };
  for (const Row& row : rows) {
    Logged logged = run([&] { return app_id_from_slot(slot_of(row.bytes)); });
    EXPECT_EQ(logged.id, row.id) << row.bytes;
    EXPECT_EQ(logged.console, row.console) << row.bytes;
  }
}

TEST_F(AppIdTest, AsBuiltTheSlotHoldsThePlaceholderAndGivesTheTestId) {
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(APP_ID_SLOT)), testing::placeholder_text());
  EXPECT_EQ(APP_ID_SLOT[27], 0);

  Logged logged = run([] { return read_app_id(); });

  EXPECT_EQ(logged.id, TEST_APP_ID);
  EXPECT_EQ(logged.console, "ℹ️ [INFO] config: app_id 未被替换（开发模式），使用测试 ID 30350\n");
}

}  // namespace
}  // namespace launcher::config
