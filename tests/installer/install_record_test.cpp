// The installation record, the version comparison and the update check.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/app_state.h"
#include "installer/install_record.h"
#include "installer_test_support.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// The expected parts show the parsing rules. A part that is not wholly digits is dropped, such as
// "0-beta" and "V1". A leading plus and leading zeros are accepted ("+1.02" gives {1, 2}). Empty
// parts vanish. 4294967296 exceeds uint32 and is dropped, while 4294967295 is kept.
TEST(VersionParts, DottedNumbersKeepOnlyValidParts) {
  const std::vector<std::pair<std::string, std::vector<std::uint32_t>>> cases = {
      {"1.2.3", {1, 2, 3}},  {"1.0.0-beta", {1, 0}},        {"V1.2", {2}}, {"+1.02", {1, 2}},  {"1..2", {1, 2}},
      {"4294967296.1", {1}}, {"4294967295", {4294967295u}}, {"", {}},      {"+.-.1_0. 1", {}}, {".7.", {7}},
  };
  for (const auto& [text, parts] : cases) EXPECT_EQ(parse_version_parts(text), parts) << text;
}

// Versions compare as parsed parts, padding the shorter with zeros. "1.0.0-beta" is {1, 0}, so it
// is below {1, 0, 1}. "V1.2" is {2}, so it is not below 1.5. "" is {} and equals 0.0 but is below
// 0.0.1.
TEST(VersionLess, ComparesPartByPartWithMissingPartsAsZero) {
  struct Case {
    const char* a;
    const char* b;
    bool less;
  };
  const Case cases[] = {
      {"1.2", "1.2.0", false},       {"1.2.0", "1.2", false}, {"1.9", "1.10", true}, {"2.0", "1.5", false},
      {"1.0.0-beta", "1.0.1", true}, {"V1.2", "1.5", false},  {"", "0.0", false},    {"", "0.0.1", true},
      {"1.0", "1.0", false},         {"0.9.9", "1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(version_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

// The directory check shows that loading creates the user data folder even when there is no
// record, and check_game_installed answers the JSON text null rather than an error.
TEST(InstallRecord, MissingFileMeansNoRecordAndNullAnswer) {
  TempHome home;
  auto record = load_game_install_info();
  ASSERT_TRUE(record.ok()) << record.error();
  EXPECT_FALSE(record->has_value());
  EXPECT_TRUE(fs::is_directory(home.user_data()));
  auto answer = check_game_installed();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, "null");
}

// The path holds quotes and a backslash so both outputs must escape them. The saved file is
// indented by two spaces with no trailing newline, while check_game_installed answers compact JSON
// in the same field order.
TEST(InstallRecord, SavedPrettyAndReadBack) {
  TempHome home;
  const GameInstallInfo info{"10001", "1.2.0", "/games/My \"Game\"\\x", 1700000000, 123};
  ASSERT_TRUE(save_game_install_info(info).ok());
  const fs::path file = home.user_data() / "game_info.json";
  EXPECT_EQ(test::read_text(file),
            "{\n"
            "  \"game_id\": \"10001\",\n"
            "  \"installed_version\": \"1.2.0\",\n"
            "  \"install_path\": \"/games/My \\\"Game\\\"\\\\x\",\n"
            "  \"install_date\": 1700000000,\n"
            "  \"installed_size\": 123\n"
            "}");
  // Nothing but the record is left in the folder (the temporary file was renamed).
  EXPECT_EQ(std::distance(fs::directory_iterator(home.user_data()), fs::directory_iterator()), 1);

  auto answer = check_game_installed();
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer,
            "{\"game_id\":\"10001\",\"installed_version\":\"1.2.0\",\"install_path\":\"/games/My "
            "\\\"Game\\\"\\\\x\",\"install_date\":1700000000,\"installed_size\":123}");
}

// The array form is read by position in field order (game_id, installed_version, install_path,
// install_date, installed_size), so index 4 fills installed_size. In object form an unknown key is
// skipped even when its value nests an array and an object.
TEST(InstallRecord, ReadsArrayFormAndIgnoresUnknownKeys) {
  TempHome home;
  const fs::path file = home.user_data() / "game_info.json";
  fs::create_directories(home.user_data());
  test::write_text(file, R"(["1", "2.0", "/g", 5, 6])");
  auto a = load_game_install_info();
  ASSERT_TRUE(a.ok()) << a.error();
  EXPECT_EQ((*a)->installed_version, "2.0");
  EXPECT_EQ((*a)->installed_size, 6u);

  test::write_text(file, R"({"game_id":"1","extra":[1,{}],"installed_version":"2","install_path":"/g",
                           "install_date":5,"installed_size":6})");
  auto b = load_game_install_info();
  ASSERT_TRUE(b.ok()) << b.error();
  EXPECT_EQ((*b)->game_id, "1");
}

// Each error text begins with a prefix naming the step that failed. rfind(..., 0) == 0 is a prefix
// test. A string where a u64 date belongs fails at JSON parsing, while a 0xff byte fails earlier,
// at reading, before any parsing.
TEST(InstallRecord, DamagedFilesFailWithTheirStep) {
  TempHome home;
  const fs::path file = home.user_data() / "game_info.json";
  fs::create_directories(home.user_data());
  test::write_text(
      file, R"({"game_id":"1","installed_version":"2","install_path":"/g","install_date":"5","installed_size":6})");
  auto typed = load_game_install_info();
  ASSERT_FALSE(typed.ok());
  EXPECT_EQ(typed.error().rfind("解析 JSON 失败: invalid type: string \"5\", expected u64", 0), 0u) << typed.error();

  test::write_text(file, std::string("{\"game_id\":\"\xff\"}"));
  auto bytes = load_game_install_info();
  ASSERT_FALSE(bytes.ok());
  EXPECT_EQ(bytes.error(), "读取文件失败: stream did not contain valid UTF-8");
}

TEST(InstallRecord, FailedSaveKeepsThePreviousRecordWhole) {
  TempHome home;
  const GameInstallInfo first{"1", "1.0", "/g", 1, 2};
  ASSERT_TRUE(save_game_install_info(first).ok());
  const std::string before = test::read_text(home.user_data() / "game_info.json");

  // A file-size limit below the record's size makes every write of it fail part way.
  rlimit old_limit{};
  // The old limit is kept so it can be restored right after the save, before any assertion can end
  // the test early.
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // 40 bytes is below the size of the new record's pretty text, so the write of the temporary file
  // stops part way.
  small.rlim_cur = 40;
  // Ignoring SIGXFSZ turns the over-limit write into a write that fails with EFBIG (os error 27);
  // otherwise the signal would end the whole test process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto second = save_game_install_info(GameInstallInfo{"1", "2.0", "/a/much/longer/path/than/before", 3, 4});
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "写入文件失败: File too large (os error 27)");
  // The old record is unchanged byte for byte, and the folder still holds one entry, so no partial
  // temporary file is left behind.
  EXPECT_EQ(test::read_text(home.user_data() / "game_info.json"), before);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.user_data()), fs::directory_iterator()), 1);
}

// Times before the epoch clamp to 0, even a negative fraction of a second, while 86400 seconds
// passes through unchanged.
TEST(InstallRecord, InstallDateBefore1970IsZero) {
  EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point(std::chrono::seconds(-5))), 0u);
  EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point(std::chrono::milliseconds(-1))), 0u);
  EXPECT_EQ(unix_seconds(std::chrono::system_clock::time_point(std::chrono::seconds(86400))), 86400u);
}

// The fixture configures version "1.10" and executable "game.bin", and makes an empty game folder
// under the temporary home. record() writes an install record pointing at that folder.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    config::GameConfig config;
    config.game.id = "10001";
    config.game.version = "1.10";
    config.game.executable = "game.bin";
    state.loaded_config->value = config;
    game_dir = home.root() / "games" / "MyGame";
    fs::create_directories(game_dir);
  }
  // A fatal assertion inside this void helper returns only from the helper, so the calling test
  // goes on after a failed save.
  void record(const std::string& version) {
    ASSERT_TRUE(save_game_install_info(GameInstallInfo{"10001", version, game_dir.string(), 1, 2}).ok());
  }
  TempHome home;
  app::AppState state;
  fs::path game_dir;
};

// A default AppState holds a loaded_config with no value, and the update check fails on that
// before it looks at the record.
TEST_F(UpdateCheck, NoConfigurationFailsEvenWithARecord) {
  record("1.0");
  app::AppState empty;
  auto answer = check_game_update(*empty.loaded_config);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "配置未加载");
}

TEST_F(UpdateCheck, NoRecordIsNotInstalled) {
  auto answer = check_game_update(*state.loaded_config);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer,
            R"({"status":"not_installed","current_version":null,"latest_version":"1.10","needs_update":false})");
}

// The record exists but game.bin is absent from the recorded folder, so the answer matches the
// no-record case and a warning line goes to stderr.
TEST_F(UpdateCheck, MissingExecutableIsNotInstalledWithAConsoleLine) {
  record("1.9");
  ::testing::internal::CaptureStderr();
  auto answer = check_game_update(*state.loaded_config);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "⚠️  安装损坏或已移动，视为未安装\n");
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer,
            R"({"status":"not_installed","current_version":null,"latest_version":"1.10","needs_update":false})");
}

// The check tests existence only, so a folder named game.bin passes. "1.9" against "1.10" compares
// 9 < 10, giving update_available, while "2.0" is above "1.10" and counts as up_to_date.
TEST_F(UpdateCheck, ComparesInstalledAgainstConfiguredVersion) {
  fs::create_directories(game_dir / "game.bin");  // a folder of that name counts
  record("1.9");
  auto older = check_game_update(*state.loaded_config);
  ASSERT_TRUE(older.ok());
  EXPECT_EQ(*older,
            R"({"status":"update_available","current_version":"1.9","latest_version":"1.10","needs_update":true})");
  record("2.0");
  auto newer = check_game_update(*state.loaded_config);
  ASSERT_TRUE(newer.ok());
  EXPECT_EQ(*newer, R"({"status":"up_to_date","current_version":"2.0","latest_version":"1.10","needs_update":false})");
}

}  // namespace
}  // namespace launcher::installer
