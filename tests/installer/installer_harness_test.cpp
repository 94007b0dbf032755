// The installer's commands through launcher-harness, as the page calls them.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "installer_test_support.h"
#include "json/writer.h"
#include "support/harness_driver.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using launcher::testing::HarnessProcess;

std::string args(std::initializer_list<std::pair<const char*, std::string>> strings,
                 std::initializer_list<std::pair<const char*, std::string>> raw = {}) {
  json::Writer w;
  w.begin_object();
  for (const auto& [key, value] : strings) w.key(key).string(value);
  for (const auto& [key, value] : raw) w.key(key).raw(value);
  w.end_object();
  return w.take();
}

TEST(InstallerHarness, LaunchFindRunningAndCloseARealGame) {
  HarnessProcess h;
  const std::string exe = test::unique_name("vglgame");
  const fs::path bin = h.home() / "games" / "MyGame" / "bin";
  test::copy_file(test::fake_game_binary(), bin / exe);

  auto launched = h.call("launch_game", args({{"installPath", (h.home() / "games").string()}, {"executable", exe}}));
  ASSERT_TRUE(launched.ok) << launched.error;
  EXPECT_EQ(launched.value, "null");
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(bin / "launched.txt"); }));

  std::string upper = exe;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto running = h.call("check_game_running", args({{"executable", upper}}));
  ASSERT_TRUE(running.ok) << running.error;
  EXPECT_EQ(running.value, "true");

  auto closed = h.call("close_game", args({{"executable", exe}}, {{"force", "false"}}));
  ASSERT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(closed.value, "true");
  EXPECT_TRUE(test::wait_until([&] { return h.call("check_game_running", args({{"executable", exe}})).value == "false"; }));
  EXPECT_EQ(h.call("close_game", args({{"executable", exe}}, {{"force", "true"}})).value, "false");
}

TEST(InstallerHarness, ArgumentErrorsNameTheFirstBadParameterInOrder) {
  HarnessProcess h;
  struct Case {
    const char* cmd;
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"launch_game", "{}", "invalid args `installPath` for command `launch_game`: command launch_game missing required key installPath"},
      {"launch_game", R"({"installPath":"/x","executable":1})",
       "invalid args `executable` for command `launch_game`: invalid type: integer `1`, expected a string"},
      {"close_game", R"({"executable":"x"})", "invalid args `force` for command `close_game`: command close_game missing required key force"},
      {"check_game_running", "{}",
       "invalid args `executable` for command `check_game_running`: command check_game_running missing required key executable"},
      {"install_game", R"({"options":5})",
       "invalid args `installBasePath` for command `install_game`: command install_game missing required key installBasePath"},
      {"install_game", R"({"installBasePath":"/x","options":5})",
       "invalid args `options` for command `install_game`: invalid type: integer `5`, expected struct InstallOptions"},
      {"install_game", R"({"installBasePath":"/x","options":[true,false,true]})",
       "invalid args `options` for command `install_game`: invalid length 3, expected struct InstallOptions with 4 elements"},
      {"install_game", R"({"installBasePath":"/x","options":{"desktop_shortcut":"yes"}})",
       "invalid args `options` for command `install_game`: invalid type: string \"yes\", expected a boolean"},
      {"install_game", R"({"installBasePath":"/x","options":{"desktop_shortcut":true}})",
       "invalid args `options` for command `install_game`: missing field `start_menu_shortcut`"},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.cmd, c.args);
    ASSERT_TRUE(answer.answered) << c.cmd;
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error) << c.cmd << " " << c.args;
  }
}

TEST(InstallerHarness, WithoutConfigurationAndRecord) {
  HarnessProcess h;
  auto install = h.call("install_game", R"({"installBasePath":"/nonexistent","options":[true,true,false,false]})");
  EXPECT_EQ(install.error, "配置未加载");
  auto update = h.call("check_game_update");
  EXPECT_EQ(update.error, "配置未加载");
  auto installed = h.call("check_game_installed");
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value, "null");

  test::write_text(h.data_home() / "VelmoraGameLauncher" / "game_info.json",
                   R"(["10001","1.0","/games/MyGame",1700000000,5])");
  auto recorded = h.call("check_game_installed");
  ASSERT_TRUE(recorded.ok) << recorded.error;
  EXPECT_EQ(recorded.value,
            R"({"game_id":"10001","installed_version":"1.0","install_path":"/games/MyGame","install_date":1700000000,"installed_size":5})");
}

}  // namespace
}  // namespace launcher
