// Starting, finding and ending a real game process.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/game_process.h"
#include "installer_test_support.h"
#include "process_test_support.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;

class GameProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    exe = test::unique_name("vglgame");
    folder = home.root() / "install" / "MyGame";
    test::copy_file(test::fake_game_binary(), folder / "bin" / exe);
    // close_game ends only processes of the recorded installation, so each test records its folder
    // first.
    test::record_installation(home.data_home(), folder);
  }
  // The fake game can run for minutes, so any process left under the temp home is ended even when
  // a test fails.
  void TearDown() override { test::end_processes_in(home.root()); }

  test::TempHome home;
  std::string exe;
  fs::path folder;
};

TEST_F(GameProcess, LaunchFindsTheGameRunsItInItsFolderThenCloseEndsIt) {
  auto before = check_game_running(exe);
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(*before, "false");

  // The base folder above the game: the search finds the executable.
  auto launched = launch_game((home.root() / "install").string(), exe);
  ASSERT_TRUE(launched.ok()) << launched.error();
  // A successful launch yields the text "null".
  EXPECT_EQ(*launched, "null");
  const fs::path marker = folder / "bin" / "launched.txt";
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(marker); }));
  // The second line of launched.txt is the game's working folder, so finding "\n<folder>/bin\n"
  // shows it ran in the folder that holds the executable.
  EXPECT_NE(test::read_text(marker).find("\n" + (folder / "bin").string() + "\n"), std::string::npos);

  // Case-insensitive substring match, with Unicode lower-casing.
  std::string upper = exe;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(*check_game_running(upper), "true");
  // Dropping the first two characters still matches, because running-checks match a substring of
  // the process name.
  EXPECT_EQ(*check_game_running(exe.substr(2)), "true");
  // An empty name matches nothing.
  EXPECT_EQ(*check_game_running(""), "false");

  EXPECT_EQ(*close_game(exe, false), "true");
  EXPECT_TRUE(test::wait_until([&] { return *check_game_running(exe) == "false"; }));
  // Once the game has ended, a forced close finds nothing and answers "false".
  EXPECT_EQ(*close_game(exe, true), "false");
  EXPECT_EQ(*close_game("", true), "false");
}

// The record names the folder through a link: the game is found all the same.
TEST_F(GameProcess, ForcedCloseKillsAndTheProcessLeavesNoZombie) {
  fs::create_directory_symlink(folder, home.root() / "linked");
  test::record_installation(home.data_home(), home.root() / "linked");
  // This time the install path is the bin folder itself, not the base above it.
  ASSERT_TRUE(launch_game((folder / "bin").string(), exe).ok());
  ASSERT_TRUE(test::wait_until([&] { return *check_game_running(exe) == "true"; }));
  EXPECT_EQ(*close_game(exe, true), "true");
  EXPECT_TRUE(test::wait_until([&] { return *check_game_running(exe) == "false"; }));
}

TEST_F(GameProcess, MissingExecutableAndFailedStartGiveTheirTexts) {
  auto missing = launch_game(folder.string(), "nothing.bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "找不到游戏执行文件: nothing.bin\n安装路径: " + folder.string() +
                                 "\n\n请检查后台配置的 executable 字段是否正确");

  test::write_text(folder / "notes.txt", "not a program");
  auto not_program = launch_game(folder.string(), "notes.txt");
  ASSERT_FALSE(not_program.ok());
  // rfind with start 0 checks only whether the error begins with the failed-start text.
  EXPECT_EQ(not_program.error().rfind("启动游戏失败: ", 0), 0u) << not_program.error();
}

TEST(UnicodeLower, UsesFullCaseMapping) {
  EXPECT_EQ(unicode_lower("GAME.EXE"), "game.exe");
  EXPECT_EQ(unicode_lower("ÄÖÜ"), "äöü");
  EXPECT_EQ(unicode_lower("İ"), "i̇");  // full mapping: i and a combining dot
  // A final capital sigma lowers to σ, not ς, so the mapping does not depend on a letter's
  // position in the word.
  EXPECT_EQ(unicode_lower("ΣΟΦΟΣ"), "σοφος");
}

}  // namespace
}  // namespace launcher::installer
