// The installer's commands through launcher-harness, as the page calls them.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "installer_test_support.h"
#include "json/writer.h"
#include "support/harness_driver.h"
#include "support/test_certificates.h"
#include "support/test_http_server.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using launcher::testing::HarnessProcess;

constexpr std::string_view kConfig =
    R"({"schema_version":1,"language":null,)"
    R"("game":{"id":"10001","name":"My Game","version":"1.0.0","package_url":"https://127.0.0.1/game.zip",)"
    R"("package_size":"4096","package_sha256":"","executable":"game.exe"},)"
    R"("ui":{"assets":{"logo":"","background":"","install_banner":""},"download_button":{},"progress_bar":{}},)"
    R"("media_links":[],)"
    R"("install":{"desktop_shortcut_default":true,"start_menu_shortcut_default":true,)"
    R"("auto_start_default":false,"launch_after_install_default":false},"signature":""})";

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

// A package made on Windows records no Unix modes; the game it installs must start.
TEST(InstallerHarness, GameFromAWindowsMadePackageStarts) {
  using launcher::testing::TestHttpServer;
  using launcher::testing::TestReply;
  const std::string exe = test::unique_name("vglwin");
  std::string config(kConfig);
  config.replace(config.find("game.exe"), 8, exe);
  TestHttpServer server;
  server.reply_with(TestReply::with_body(200, config, "application/json"));
  launcher::testing::HarnessOptions options;
  options.args = {"--config-url", server.url("/quarn/v1/ucenter/api/other/pc-downloader.php"), "--ca-file",
                  launcher::testing::test_certificates().ca_file.string()};
  HarnessProcess h(options);
  const fs::path base = h.home() / "games";
  test::make_zip(base / "game.zip", {{"Game/", ""}, {"Game/" + exe, "", std::nullopt, test::fake_game_binary()}});

  ASSERT_TRUE(h.call("load_config").ok);
  auto installed = h.call("install_game", args({{"installBasePath", base.string()}}, {{"options", "[false,false,false,false]"}}));
  ASSERT_TRUE(installed.ok) << installed.error;
  auto launched = h.call("launch_game", args({{"installPath", base.string()}, {"executable", exe}}));
  ASSERT_TRUE(launched.ok) << launched.error;
  EXPECT_TRUE(test::wait_until([&] { return fs::exists(base / "MyGame" / "launched.txt"); }));
  EXPECT_EQ(h.call("close_game", args({{"executable", exe}}, {{"force", "true"}})).value, "true");
}

TEST(InstallerHarness, InstallThroughTheHarnessAsThePageDoes) {
  using launcher::testing::TestHttpServer;
  using launcher::testing::TestReply;
  TestHttpServer server;
  server.reply_with(TestReply::with_body(200, std::string(kConfig), "application/json"));
  launcher::testing::HarnessOptions options;
  options.args = {"--config-url", server.url("/quarn/v1/ucenter/api/other/pc-downloader.php"), "--ca-file",
                  launcher::testing::test_certificates().ca_file.string()};
  HarnessProcess h(options);
  const fs::path base = h.home() / "games";
  fs::create_directories(h.home() / "Desktop");
  test::make_zip(base / "game.zip", {{"Game/", ""}, {"Game/game.exe", "x", 0100755}, {"Game/readme.txt", "r"}});

  auto loaded = h.call("load_config");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  auto installed = h.call("install_game", args({{"installBasePath", base.string()}}, {{"options", "[true,true,false,false]"}}));
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value, "null");

  const auto progress = h.events("install://progress");
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress[0].payload, R"({"current":1,"total":3,"percent":33.33333333333333,"current_file":"Game/"})");
  EXPECT_EQ(progress[1].payload, R"({"current":2,"total":3,"percent":66.66666666666666,"current_file":"Game/game.exe"})");
  EXPECT_EQ(progress[2].payload, R"({"current":3,"total":3,"percent":100.0,"current_file":"Game/readme.txt"})");
  auto complete = h.wait_event("install://complete");
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->payload, "null");

  const fs::path dir = base / "MyGame";
  EXPECT_TRUE(fs::exists(dir / "game.exe"));
  EXPECT_TRUE(fs::exists(h.home() / "Desktop" / "My Game.desktop"));
  EXPECT_TRUE(fs::exists(h.data_home() / "applications" / "My Game.desktop"));
  EXPECT_NE(h.stdout_text().find("📂 检测到单一文件夹，扁平化: \"" + (dir / "Game").string() + "\""), std::string::npos);

  auto update = h.call("check_game_update");
  ASSERT_TRUE(update.ok) << update.error;
  EXPECT_EQ(update.value, R"({"status":"up_to_date","current_version":"1.0.0","latest_version":"1.0.0","needs_update":false})");
}

}  // namespace
}  // namespace launcher
