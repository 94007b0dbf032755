// The installer's commands through launcher-harness, as the page calls them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness_install_support.h"
#include "installer/game_process.h"
#include "installer_test_support.h"
#include "json/writer.h"
#include "process_test_support.h"
#include "support/harness_driver.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_http_server.h"
#include "zip_test_support.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using launcher::testing::HarnessProcess;

using test::args;
using test::ConfigServer;
using test::unpacking_folders;

// installPath is the parent "games" folder, so launch must search below it to reach bin. The fake
// game writes launched.txt beside itself, which shows it started.
TEST(InstallerHarness, LaunchFindRunningAndCloseARealGame) {
  HarnessProcess h;
  const std::string exe = test::unique_name("vglgame");
  const fs::path bin = h.home() / "games" / "MyGame" / "bin";
  test::EndProcessesAtExit end{h.home()};
  test::copy_file(test::fake_game_binary(), bin / exe);
  test::record_installation(h.data_home(), bin.parent_path());

  auto launched = h.call("launch_game", args({{"installPath", (h.home() / "games").string()}, {"executable", exe}}));
  ASSERT_TRUE(launched.ok) << launched.error;
  EXPECT_EQ(launched.value, "null");
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(bin / "launched.txt"); }));

  std::string upper = exe;
  // Upper-casing the name checks that the running-process match ignores case.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto running = h.call("check_game_running", args({{"executable", upper}}));
  ASSERT_TRUE(running.ok) << running.error;
  EXPECT_EQ(running.value, "true");

  // A polite close answers true once a match was found. After the game is gone, a forced close
  // finds nothing and answers false.
  auto closed = h.call("close_game", args({{"executable", exe}}, {{"force", "false"}}));
  ASSERT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(closed.value, "true");
  EXPECT_TRUE(test::wait_until([&] {
    return h.call("check_game_running", args({{"executable", exe}})).value == "false";
  }));
  EXPECT_EQ(h.call("close_game", args({{"executable", exe}}, {{"force", "true"}})).value, "false");
}

// The script marks its start in its working directory, where the test expects it to appear in the
// executable's folder. It then sleeps in 3000 steps of 0.1 s, about five minutes, so it is still
// running when the test closes it.
std::string script(const std::string& first_line) {
  return first_line + "\n: > launched.txt\ni=0\nwhile [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done\n";
}

// A script runs in its interpreter and a link runs its target's image: each is
// found and ended under the name it was started by.
TEST(InstallerHarness, ScriptsAndLinkedProgramsAreFoundByTheNameTheyWereStartedUnder) {
  // There are three ways to start a program under a name other than its image: a shell script with
  // a direct interpreter line, a script run through env, and a relative link to a copy of the fake
  // game in image/.
  HarnessProcess h;
  struct Case {
    std::string executable;
    std::function<void(const fs::path& folder, const std::string& name)> make;
  };
  const Case cases[] = {
      {test::unique_name("vglscript") + ".sh",
       [](const fs::path& folder, const std::string& name) { test::write_text(folder / name, script("#!/bin/sh")); }},
      {test::unique_name("vglenvscript") + ".sh",
       [](const fs::path& folder, const std::string& name) {
         test::write_text(folder / name, script("#!/usr/bin/env sh"));
       }},
      {test::unique_name("vgllink"),
       [](const fs::path& folder, const std::string& name) {
         test::copy_file(test::fake_game_binary(), folder / "image" / "fake_game.bin");
         fs::create_symlink(fs::path("image") / "fake_game.bin", folder / name);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable);
    const fs::path folder = h.home() / c.executable;
    fs::create_directories(folder);
    // The guard is made for each folder inside the loop, so each case gets its own.
    test::EndProcessesAtExit end{folder};
    c.make(folder, c.executable);
    test::record_installation(h.data_home(), folder);
    // write_text makes files without execute permission. For the link, fs::permissions follows it
    // by default, so the bit is added to image/fake_game.bin.
    fs::permissions(folder / c.executable, fs::perms::owner_exec, fs::perm_options::add);

    auto launched = h.call("launch_game", args({{"installPath", folder.string()}, {"executable", c.executable}}));
    ASSERT_TRUE(launched.ok) << launched.error;
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(folder / "launched.txt"); }));
    EXPECT_EQ(h.call("check_game_running", args({{"executable", c.executable}})).value, "true");
    EXPECT_EQ(h.call("close_game", args({{"executable", c.executable}}, {{"force", "false"}})).value, "true");
    // This check follows the polite close directly, with no wait_until in between.
    EXPECT_EQ(h.call("check_game_running", args({{"executable", c.executable}})).value, "false");
  }
}

// The harness binary is copied and run under a unique name, so asking for that name would match
// the launcher's own process. Both commands answer false, and an exit status of 0 shows the close
// did not end the harness.
TEST(InstallerHarness, TheLauncherNeverMatchesItself) {
  test::TempHome home;
  const std::string name = test::unique_name("vglharness");
  test::copy_file(LAUNCHER_HARNESS_PATH, home.root() / name);
  launcher::testing::HarnessOptions options;
  options.executable = home.root() / name;
  HarnessProcess h(options);

  EXPECT_EQ(h.call("check_game_running", args({{"executable", name}})).value, "false");
  auto closed = h.call("close_game", args({{"executable", name}}, {{"force", "false"}}));
  ASSERT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(closed.value, "false");
  EXPECT_EQ(h.wait_exit(), 0);
}

// A polite close that the game ignores still ends it, once the grace is over.
TEST(InstallerHarness, APoliteCloseEndsAGameThatIgnoresIt) {
  launcher::testing::HarnessOptions options;
  // The grace is cut to 200 ms so the fallback from a polite stop to a forced one happens within
  // the test's time.
  options.args = {"--close-grace-ms", "200"};
  HarnessProcess h(options);
  const std::string exe = test::unique_name("vglgame");
  const fs::path folder = h.home() / "games" / "MyGame";
  test::EndProcessesAtExit end{folder};
  test::copy_file(test::fake_game_binary(), folder / exe);
  test::write_text(folder / "ignore-sigterm", "");
  test::record_installation(h.data_home(), folder);

  ASSERT_TRUE(h.call("launch_game", args({{"installPath", folder.string()}, {"executable", exe}})).ok);
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(folder / "launched.txt"); }));
  auto closed = h.call("close_game", args({{"executable", exe}}, {{"force", "false"}}));
  ASSERT_TRUE(closed.ok) << closed.error;
  EXPECT_EQ(closed.value, "true");
  // This check also follows the close at once, so close_game returned only after the game had
  // ended.
  EXPECT_EQ(h.call("check_game_running", args({{"executable", exe}})).value, "false");
}

// A Wine prefix links "z:" to the root of the file system: the search does not
// follow it out of the game folder, to a file of the same name elsewhere.
TEST(InstallerHarness, TheSearchNeverLeavesTheGameFolderThroughALink) {
  // No record is written and the only copy of the executable sits in elsewhere, which the game
  // folder reaches only through the z: link to the home. Launch must answer not found and never
  // start that copy.
  HarnessProcess h;
  const std::string exe = test::unique_name("vglgame");
  test::EndProcessesAtExit end{h.home()};
  const fs::path game = h.home() / "games" / "MyGame";
  const fs::path elsewhere = h.home() / "elsewhere";
  test::copy_file(test::fake_game_binary(), elsewhere / exe);
  fs::create_directories(game / "prefix" / "dosdevices");
  fs::create_directory_symlink(h.home(), game / "prefix" / "dosdevices" / "z:");

  auto launched = h.call("launch_game", args({{"installPath", game.string()}, {"executable", exe}}));
  EXPECT_EQ(launched.error, "找不到游戏执行文件: " + exe + "\n安装路径: " + game.string() +
                                "\n\n请检查后台配置的 executable 字段是否正确");
  EXPECT_FALSE(fs::exists(elsewhere / "launched.txt"));
}

// Errors take the form "invalid args `<key>` for command `<cmd>`: <reason>", and only the first
// bad key in declared order is named. install_game with options 5 but no installBasePath therefore
// names installBasePath. options takes an array of exactly 4 booleans or an object with every
// field present.
TEST(InstallerHarness, ArgumentErrorsNameTheFirstBadParameterInOrder) {
  HarnessProcess h;
  struct Case {
    const char* cmd;
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"launch_game", "{}",
       "invalid args `installPath` for command `launch_game`: command launch_game missing required key installPath"},
      {"launch_game", R"({"installPath":"/x","executable":1})",
       "invalid args `executable` for command `launch_game`: invalid type: integer `1`, expected a string"},
      {"close_game", R"({"executable":"x"})",
       "invalid args `force` for command `close_game`: command close_game missing required key force"},
      {"check_game_running", "{}",
       "invalid args `executable` for command `check_game_running`: command check_game_running missing required key "
       "executable"},
      {"install_game", R"({"options":5})",
       "invalid args `installBasePath` for command `install_game`: command install_game missing required key "
       "installBasePath"},
      {"install_game", R"({"installBasePath":"/x","options":5})",
       "invalid args `options` for command `install_game`: invalid type: integer `5`, expected struct InstallOptions"},
      {"install_game", R"({"installBasePath":"/x","options":[true,false,true]})",
       "invalid args `options` for command `install_game`: invalid length 3, expected struct InstallOptions with 4 "
       "elements"},
      {"install_game", R"({"installBasePath":"/x","options":{"desktop_shortcut":"yes"}})",
       "invalid args `options` for command `install_game`: invalid type: string \"yes\", expected a boolean"},
      {"install_game", R"({"installBasePath":"/x","options":{"desktop_shortcut":true}})",
       "invalid args `options` for command `install_game`: missing field `start_menu_shortcut`"},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.cmd, c.args);
    // answered separates a reply that reports failure from no reply at all.
    ASSERT_TRUE(answer.answered) << c.cmd;
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error) << c.cmd << " " << c.args;
  }
}

// Without load_config, install and update fail, but check_game_installed needs only the record
// file.
TEST(InstallerHarness, WithoutConfigurationAndRecord) {
  HarnessProcess h;
  auto install = h.call("install_game", R"({"installBasePath":"/nonexistent","options":[true,true,false,false]})");
  EXPECT_EQ(install.error, "配置未加载");
  auto update = h.call("check_game_update");
  EXPECT_EQ(update.error, "配置未加载");
  auto installed = h.call("check_game_installed");
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value, "null");

  // The record is written in array form, and the command still answers it as a compact object with
  // named fields.
  test::write_text(h.data_home() / "VelmoraGameLauncher" / "game_info.json",
                   R"(["10001","1.0","/games/MyGame",1700000000,5])");
  auto recorded = h.call("check_game_installed");
  ASSERT_TRUE(recorded.ok) << recorded.error;
  EXPECT_EQ(
      recorded.value,
      R"({"game_id":"10001","installed_version":"1.0","install_path":"/games/MyGame","install_date":1700000000,"installed_size":5})");
}

TEST(InstallerHarness, AnInstallCutShortLeavesNoCopyThatALaterInstallUses) {
  test::InstallSetting setting;
  const fs::path& home = setting.home.path();
  const launcher::testing::HarnessOptions& options = setting.options;
  const fs::path& base = setting.base;
  const fs::path& dir = setting.dir;

  // The first installation ends with SIGKILL while it unpacks.
  std::vector<test::ZipItem> old_package{{"game.exe", "old", 0100755}};
  // 3000 entries of 512 bytes make the unpacking long enough that a kill after the first progress
  // event lands in the middle of it.
  for (int i = 0; i < 3000; ++i) old_package.emplace_back("data/f" + std::to_string(i), std::string(512, 'x'));
  test::make_zip(base / "game.zip", old_package);
  {
    HarnessProcess first(options);
    ASSERT_TRUE(first.call("load_config").ok);
    first.send("install_game", args({{"installBasePath", base.string()}}, {{"options", "[true,true,false,false]"}}));
    ASSERT_TRUE(first.wait_event("install://progress"));
    // kill_now ends the harness at once, so it gets no chance to remove its unpacking folder.
    first.kill_now();
  }
  // Exactly one unpacking folder is left, which confirms the kill came during the unpacking and
  // not after it.
  ASSERT_EQ(unpacking_folders(dir).size(), 1u) << "the kill came after the unpacking";

  // The next installation starts afresh: the leftover goes, and the shortcut
  // names the new executable (found by the search, as it lies in a subfolder).
  test::make_zip(base / "game.zip", {{"bin/game.exe", "new", 0100755}, {"readme.txt", "r"}});
  HarnessProcess second(options);
  ASSERT_TRUE(second.call("load_config").ok);
  auto installed =
      second.call("install_game", args({{"installBasePath", base.string()}}, {{"options", "[true,true,false,false]"}}));
  ASSERT_TRUE(installed.ok) << installed.error;
  // After the second install no unpacking folder remains. The shortcut's Exec line names
  // bin/game.exe from the new package, not the old game.exe at the top level.
  EXPECT_EQ(unpacking_folders(dir), std::vector<std::string>{});
  const std::string entry = test::read_text(home / "Desktop" / "My Game.desktop");
  EXPECT_NE(entry.find("Exec=\"" + (dir / "bin" / "game.exe").string() + "\"\n"), std::string::npos) << entry;
}

TEST(InstallerHarness, LaunchNeverStartsAFileInsideAnUnpackingFolder) {
  HarnessProcess h;
  const fs::path dir = h.home() / "games" / "MyGame";
  // What an installation cut short leaves: a copy of the game in its unpacking folder.
  test::write_text(dir / ".unpacking\\4242-0" / "game.exe", "old");
  auto launched = h.call("launch_game", args({{"installPath", dir.string()}, {"executable", "game.exe"}}));
  EXPECT_FALSE(launched.ok);
  // The file exists inside the unpacking folder, yet the search skips that folder and the answer
  // is not found.
  EXPECT_EQ(launched.error.rfind("找不到游戏执行文件: game.exe\n", 0), 0u) << launched.error;
}

// A NUL byte inside a path or name makes each command fail with EINVAL (os error 22). Each error
// carries its step's prefix, except get_disk_info, which answers the bare system text.
TEST(InstallerHarness, APathHoldingANulFailsAtOnce) {
  ConfigServer config;
  HarnessProcess h(config.harness_options());
  ASSERT_TRUE(h.call("load_config").ok);
  const fs::path base = h.home() / "games";
  const std::string cut = base.string() + std::string(1, '\0') + "x";
  const std::string invalid = "Invalid argument (os error 22)";
  struct Case {
    const char* cmd;
    std::string args;
    std::string error;
  };
  const Case cases[] = {
      {"install_game", args({{"installBasePath", cut}}, {{"options", "[true,true,false,false]"}}),
       "创建安装目录失败: " + invalid},
      {"start_download", args({{"installPath", cut}}), "创建安装目录失败: " + invalid},
      {"launch_game", args({{"installPath", cut}, {"executable", "game.exe"}}), "启动游戏失败: " + invalid},
      {"launch_game", args({{"installPath", base.string()}, {"executable", "game.exe" + std::string(1, '\0')}}),
       "启动游戏失败: " + invalid},
      {"get_disk_info", args({{"path", cut}}), invalid},
  };
  for (const auto& c : cases) {
    auto answer = h.call(c.cmd, c.args);
    ASSERT_TRUE(answer.answered) << c.cmd << " " << c.args;
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, c.error) << c.cmd << " " << c.args;
  }
  // base is the part of the path before the NUL, and no command created it.
  EXPECT_FALSE(fs::exists(base));  // nothing was made at the path cut short
}

TEST(InstallerHarness, ARecordThatIsAFolderFailsWithTheReadError) {
  ConfigServer config;
  HarnessProcess h(config.harness_options());
  ASSERT_TRUE(h.call("load_config").ok);
  // The record path is made a folder, so reading it fails with EISDIR (os error 21) for both
  // commands.
  fs::create_directories(h.data_home() / "VelmoraGameLauncher" / "game_info.json");
  for (const char* cmd : {"check_game_installed", "check_game_update"}) {
    auto answer = h.call(cmd);
    EXPECT_FALSE(answer.ok) << cmd;
    EXPECT_EQ(answer.error, "读取文件失败: Is a directory (os error 21)") << cmd;
  }
}

// A record that is a pipe or a device is never opened: the commands answer at
// once instead of waiting for a writer or reading without end.
TEST(InstallerHarness, ARecordThatIsAPipeOrADeviceFailsAtOnce) {
  // Opening a FIFO for reading would block until a writer comes, and /dev/zero would read without
  // end. Both must be rejected as not regular before any read.
  ConfigServer config;
  HarnessProcess h(config.harness_options());
  ASSERT_TRUE(h.call("load_config").ok);
  const fs::path record = h.data_home() / "VelmoraGameLauncher" / "game_info.json";
  fs::create_directories(record.parent_path());
  for (const bool pipe : {true, false}) {
    SCOPED_TRACE(pipe ? "pipe" : "/dev/zero");
    fs::remove(record);
    if (pipe) {
      ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    } else {
      fs::create_symlink("/dev/zero", record);
    }
    for (const char* cmd : {"check_game_installed", "check_game_update"}) {
      // The 30-second wait bounds the call so that a hang shows up as no answer instead of a stuck
      // test.
      auto answer = h.call(cmd, "{}", std::chrono::seconds(30));
      // If the harness is stuck on the pipe, opening and closing its write end lets it go on
      // before the assertion ends the case.
      if (!answer.answered && pipe) ::close(::open(record.c_str(), O_WRONLY | O_NONBLOCK));  // lets the read end
      ASSERT_TRUE(answer.answered) << cmd;
      EXPECT_EQ(answer.error, "读取文件失败: not a regular file") << cmd;
    }
  }
}

// A package made on Windows records no Unix modes; the game it installs must start.
TEST(InstallerHarness, GameFromAWindowsMadePackageStarts) {
  using launcher::testing::TestHttpServer;
  using launcher::testing::TestReply;
  const std::string exe = test::unique_name("vglwin");
  std::string config(test::kHarnessConfig);
  // The first "game.exe" (8 characters) in the harness configuration is replaced with the unique
  // name, so process matching cannot catch games from other tests.
  config.replace(config.find("game.exe"), 8, exe);
  TestHttpServer server;
  server.reply_with(TestReply::with_body(200, config, "application/json"));
  launcher::testing::HarnessOptions options;
  // The configuration is fetched from a local HTTPS server that the harness trusts through the
  // test CA file.
  options.args = {"--config-url", server.url("/quarn/v1/ucenter/api/other/pc-downloader.php"), "--ca-file",
                  launcher::testing::test_certificates().ca_file.string()};
  HarnessProcess h(options);
  const fs::path base = h.home() / "games";
  // With no mode, make_zip records the entries as made by MS-DOS, with no Unix bits. The
  // executable keeps the fake game's bytes, and install must still leave it runnable.
  test::make_zip(base / "game.zip", {{"Game/", ""}, {"Game/" + exe, "", std::nullopt, test::fake_game_binary()}});

  ASSERT_TRUE(h.call("load_config").ok);
  auto installed =
      h.call("install_game", args({{"installBasePath", base.string()}}, {{"options", "[false,false,false,false]"}}));
  ASSERT_TRUE(installed.ok) << installed.error;
  auto launched = h.call("launch_game", args({{"installPath", base.string()}, {"executable", exe}}));
  ASSERT_TRUE(launched.ok) << launched.error;
  // launched.txt appears in MyGame itself, so the single Game/ folder was flattened into the
  // install folder.
  EXPECT_TRUE(test::wait_until([&] { return fs::exists(base / "MyGame" / "launched.txt"); }));
  EXPECT_EQ(h.call("close_game", args({{"executable", exe}}, {{"force", "true"}})).value, "true");
}

// A package whose first entry is damaged, followed by many small ones: the page
// gets the event of the damaged entry and then the failure naming it, never
// progress past it. Its name is not UTF-8: the event still is valid JSON.
TEST(InstallerHarness, ADamagedEntryEndsTheProgressEvents) {
  ConfigServer config;
  HarnessProcess h(config.harness_options());
  const fs::path base = h.home() / "games";
  // The first entry's name holds the lone byte 0xe9, which is not valid UTF-8. Its 100000 bytes
  // are stored uncompressed.
  std::vector<zip::testing::RawEntry> entries{zip::testing::stored_entry("caf\xe9.pak", std::string(100000, 'c'))};
  // Flipping the lowest bit of the recorded CRC makes the checksum fail when the entry is read.
  entries.front().crc32 ^= 1;
  for (int i = 0; i < 40; ++i) entries.push_back(zip::testing::stored_entry("f" + std::to_string(i), "small"));
  zip::testing::write_file(base / "game.zip", zip::testing::assemble_zip(entries));

  ASSERT_TRUE(h.call("load_config").ok);
  auto installed =
      h.call("install_game", args({{"installBasePath", base.string()}}, {{"options", "[false,false,false,false]"}}));
  ASSERT_FALSE(installed.ok);
  // The invalid byte appears as U+FFFD (EF BF BD) in both the error and the event payload.
  EXPECT_EQ(installed.error, "解压失败: \"caf\xEF\xBF\xBD.pak\": Invalid checksum");
  const auto progress = h.events("install://progress");
  // The single event carries current 1 of 41 entries, and 1/41*100 gives 2.4390243902439024. The
  // event for an entry is therefore sent before the entry is checked, and no further events follow
  // the failure.
  ASSERT_EQ(progress.size(), 1u);
  EXPECT_EQ(progress[0].payload,
            "{\"current\":1,\"total\":41,\"percent\":2.4390243902439024,\"current_file\":\"caf\xEF\xBF\xBD.pak\"}");
  EXPECT_TRUE(h.events("install://complete").empty());
}

// A Linux game packed with zip -y whose start program is a link to its binary:
// the link arrives as a link, and the game starts through it.
TEST(InstallerHarness, LinuxGameStartsThroughALinkOfItsPackage) {
  const std::string exe = test::unique_name("vgllinked");
  std::string game_config(test::kHarnessConfig);
  game_config.replace(game_config.find("game.exe"), 8, exe);
  ConfigServer config(game_config);
  HarnessProcess h(config.harness_options());
  test::EndProcessesAtExit end{h.home()};
  const fs::path source = h.home() / "source";
  test::copy_file(test::fake_game_binary(), source / "Game" / "bin" / "game.bin");
  // The start program is a relative link to bin/game.bin, and zip -y stores it as a link instead
  // of copying the file's contents.
  fs::create_symlink("bin/game.bin", source / "Game" / exe);
  const fs::path base = h.home() / "games";
  fs::create_directories(base);
  ASSERT_EQ(zip::testing::run("cd " + zip::testing::shell_quote(source) + " && zip -q -r -y " +
                              zip::testing::shell_quote(base / "game.zip") + " Game"),
            0);

  ASSERT_TRUE(h.call("load_config").ok);
  auto installed =
      h.call("install_game", args({{"installBasePath", base.string()}}, {{"options", "[false,false,false,false]"}}));
  ASSERT_TRUE(installed.ok) << installed.error;
  const fs::path dir = base / "MyGame";
  // The installed link keeps its relative target text unchanged.
  EXPECT_EQ(fs::read_symlink(dir / exe), "bin/game.bin");
  auto launched = h.call("launch_game", args({{"installPath", base.string()}, {"executable", exe}}));
  ASSERT_TRUE(launched.ok) << launched.error;
  EXPECT_TRUE(test::wait_until([&] { return fs::exists(dir / "launched.txt"); }));
}

TEST(InstallerHarness, InstallThroughTheHarnessAsThePageDoes) {
  ConfigServer config;
  HarnessProcess h(config.harness_options());
  const fs::path base = h.home() / "games";
  fs::create_directories(h.home() / "Desktop");
  // The package has three entries, so progress reports three events, and the directory entry Game/
  // counts as one of them.
  test::make_zip(base / "game.zip", {{"Game/", ""}, {"Game/game.exe", "x", 0100755}, {"Game/readme.txt", "r"}});

  auto loaded = h.call("load_config");
  ASSERT_TRUE(loaded.ok) << loaded.error;
  auto installed =
      h.call("install_game", args({{"installBasePath", base.string()}}, {{"options", "[true,true,false,false]"}}));
  ASSERT_TRUE(installed.ok) << installed.error;
  EXPECT_EQ(installed.value, "null");

  const auto progress = h.events("install://progress");
  ASSERT_EQ(progress.size(), 3u);
  // The percent is current/total*100: 1/3 gives 33.33333333333333 and 3/3 gives 100.0.
  EXPECT_EQ(progress[0].payload, R"({"current":1,"total":3,"percent":33.33333333333333,"current_file":"Game/"})");
  EXPECT_EQ(progress[1].payload,
            R"({"current":2,"total":3,"percent":66.66666666666666,"current_file":"Game/game.exe"})");
  EXPECT_EQ(progress[2].payload, R"({"current":3,"total":3,"percent":100.0,"current_file":"Game/readme.txt"})");
  auto complete = h.wait_event("install://complete");
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->payload, "null");

  const fs::path dir = base / "MyGame";
  EXPECT_TRUE(fs::exists(dir / "game.exe"));
  EXPECT_TRUE(fs::exists(h.home() / "Desktop" / "My Game.desktop"));
  // With options [true,true,false,false], one shortcut goes to the Desktop and one to
  // data_home/applications.
  EXPECT_TRUE(fs::exists(h.data_home() / "applications" / "My Game.desktop"));
  // The only top-level entry is the folder Game, so its contents are moved up into MyGame, as this
  // stdout line reports.
  EXPECT_NE(h.stdout_text().find("📂 检测到单一文件夹，扁平化: \"" + (dir / "Game").string() + "\""), std::string::npos);

  auto update = h.call("check_game_update");
  ASSERT_TRUE(update.ok) << update.error;
  // The record written by the install holds the configured version, 1.0.0, so the update check
  // answers up_to_date.
  EXPECT_EQ(update.value,
            R"({"status":"up_to_date","current_version":"1.0.0","latest_version":"1.0.0","needs_update":false})");
}

}  // namespace
}  // namespace launcher
