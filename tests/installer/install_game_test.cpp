// install_game end to end in the process: extraction, progress, flattening,
// updates in place, the executable search, shortcuts, the uninstall entry and
// the record.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "app/app_state.h"
#include "installer/game_process.h"
#include "installer/install_game.h"
#include "installer/install_record.h"
#include "installer/shortcuts.h"
#include "installer_test_support.h"
#include "platform/registry.h"
#include "support/fake_app.h"
#include "zip_test_support.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::ZipItem;

// Each test gets a temporary home, a fake app that records emitted events, an app state that holds
// the loaded configuration, and an existing "games" base folder.
class InstallGame : public ::testing::Test {
 protected:
  void SetUp() override {
    // A unique id per test keeps install records and uninstall keys from one test apart from those
    // of another.
    config.game.id = test::unique_name("game");
    config.game.name = "My Game";
    config.game.version = "1.0";
    config.game.executable = "game.bin";
    // package_size is what the record stores as installed_size, whatever the package actually
    // unpacks to (see the 4242 check below).
    config.game.package_size = 4242;
    // install_game reads the configuration from state.loaded_config. Any test that edits config
    // must copy it in again, as later tests do.
    state.loaded_config->value = config;
    base = home.root() / "games";
    fs::create_directories(base);
  }

  // The package is always named game.zip inside the folder that install() is later given as its
  // base.
  void package(const std::vector<ZipItem>& items, const fs::path& folder) {
    test::make_zip(folder / "game.zip", items);
  }

  // The options default to all-off, so tests get shortcuts or launching only when they set them.
  command::CommandOutcome install(const fs::path& base_path, InstallOptions options = {}) {
    return install_game(app, base_path.string(), options, *state.loaded_config);
  }

  // Every regular file below the temporary home, as paths relative to it.
  std::vector<std::string> files_under_home() const {
    // Returns only regular files, so empty folders left behind are not visible in this list.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(home.root()))
      if (e.is_regular_file()) out.push_back(fs::relative(e.path(), home.root()).string());
    std::sort(out.begin(), out.end());
    return out;
  }

  test::TempHome home;
  // FakeApp keeps every emitted event; tests read them back through events() and payloads().
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
  app::AppState state;
  config::GameConfig config;
  fs::path base;
};

// The names of a folder's entries, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  // Sorting makes the comparisons independent of directory iteration order.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(InstallGame, ThreeEntriesGiveThreeProgressEventsThenCompletion) {
  package({{"a.txt", "a"}, {"b/", ""}, {"b/game.bin", "x"}}, base);
  auto answer = install(base);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "null");
  const auto events = app->events();
  // A folder entry such as "b/" counts as an entry, so three entries give three progress events
  // followed by one completion.
  ASSERT_EQ(events.size(), 4u);
  // percent is current*100/total in double precision: 1*100/3 gives 33.33333333333333, and 3*100/3
  // gives 100.0.
  EXPECT_EQ(events[0].payload, R"({"current":1,"total":3,"percent":33.33333333333333,"current_file":"a.txt"})");
  EXPECT_EQ(events[1].payload, R"({"current":2,"total":3,"percent":66.66666666666666,"current_file":"b/"})");
  EXPECT_EQ(events[2].payload, R"({"current":3,"total":3,"percent":100.0,"current_file":"b/game.bin"})");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].name, "install://progress");
  EXPECT_EQ(events[3], (testing::RecordedEvent{"install://complete", "null"}));

  const fs::path dir = base / "MyGame";
  EXPECT_EQ(read_text(dir / "a.txt"), "a");
  EXPECT_EQ(read_text(dir / "b" / "game.bin"), "x");
  // A successful installation deletes the package.
  EXPECT_FALSE(fs::exists(base / "game.zip"));
  // Only the installation folder is left beside where the package was.
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);

  auto record = load_game_install_info();
  ASSERT_TRUE(record.ok() && record->has_value());
  EXPECT_EQ((*record)->game_id, config.game.id);
  EXPECT_EQ((*record)->installed_version, "1.0");
  EXPECT_EQ((*record)->install_path, dir.string());
  // installed_size is the configured package_size of 4242, not the number of bytes unpacked.
  EXPECT_EQ((*record)->installed_size, 4242u);
  // install_date must be a Unix time in seconds, not zero or milliseconds-sized garbage.
  EXPECT_GT((*record)->install_date, 1600000000u);
}

TEST_F(InstallGame, TraversalNamesFailAndWriteNothingOutside) {
  for (const char* evil : {"../x.dll", "..\\x.dll", "\\x.dll", "C:\\x.dll", "/x.dll"}) {
    SCOPED_TRACE(evil);
    package({{"ok.txt", "fine"}, {evil, "evil"}}, base);
    auto answer = install(base);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().rfind("解压失败: ", 0), 0u) << answer.error();
    // ok.txt comes before the bad name, yet it is not written. Every name is therefore checked
    // before any file is unpacked, and the failed package is kept.
    EXPECT_EQ(files_under_home(), std::vector<std::string>{"games/game.zip"});
    // An absolute entry name must not reach the real filesystem root.
    EXPECT_FALSE(fs::exists("/x.dll"));
    EXPECT_TRUE(app->payloads("install://complete").empty());
  }
}

// A package whose only top-level entry is a folder has that folder's contents moved up into the
// game folder.
TEST_F(InstallGame, SingleTopFolderIsFlattened) {
  package({{"Game/", ""}, {"Game/game.bin", "x"}, {"Game/data/a.txt", "a"}}, base);
  ::testing::internal::CaptureStdout();
  auto answer = install(base);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok()) << answer.error();
  const fs::path dir = base / "MyGame";
  // The log names dir/Game, so the package is unpacked into the game folder first and then
  // flattened.
  EXPECT_NE(out.find("📂 检测到单一文件夹，扁平化: \"" + (dir / "Game").string() + "\"\n✅ 扁平化完成\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_text(dir / "game.bin"), "x");
  EXPECT_EQ(read_text(dir / "data" / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(dir / "Game"));
}

// The top folder may hold an entry of its own name: that entry takes the top
// folder's place, on a first installation and on an update in place. Each file
// holds the version and the path it must end at.
TEST_F(InstallGame, TopFolderHoldingAnEntryOfItsOwnNameIsFlattened) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries;  // entry name, place after flattening
    std::vector<std::string> tree;
  };
  // Each case lists its entries with their expected places and the expected tree of the game
  // folder. In "nothing else", only one Velmora level is removed, so two remain.
  const std::vector<Case> cases{
      {"a folder of its own name",
       {{"Velmora/Velmora/assets.pak", "Velmora/assets.pak"},
        {"Velmora/game", "game"},
        {"Velmora/readme.txt", "readme.txt"}},
       {"Velmora/", "Velmora/assets.pak", "game", "readme.txt"}},
      {"with folder entries",
       {{"Velmora/", ""},
        {"Velmora/Velmora/", ""},
        {"Velmora/Velmora/assets.pak", "Velmora/assets.pak"},
        {"Velmora/game", "game"}},
       {"Velmora/", "Velmora/assets.pak", "game"}},
      {"a file of its own name", {{"Velmora/Velmora", "Velmora"}, {"Velmora/game", "game"}}, {"Velmora", "game"}},
      {"an empty folder of its own name", {{"Velmora/Velmora/", ""}, {"Velmora/game", "game"}}, {"Velmora/", "game"}},
      {"nothing else",
       {{"Velmora/Velmora/Velmora/assets.pak", "Velmora/Velmora/assets.pak"}},
       {"Velmora/", "Velmora/Velmora/", "Velmora/Velmora/assets.pak"}},
  };
  // A file's content is the version and its expected place. For example, version "2" and place
  // "game" give "2 game". Entries with an empty place get empty content.
  const auto package_of = [](const Case& c, const std::string& version) {
    std::vector<ZipItem> items;
    for (const auto& [name, place] : c.entries) items.emplace_back(name, place.empty() ? "" : version + " " + place);
    return items;
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.label);
    // Each case has its own base folder. Each case's version 1 rewrites the install record, so its
    // version 2 install from dir is matched as an update of that same installation.
    const fs::path case_base = base / std::to_string(i);
    const fs::path dir = case_base / "MyGame";
    for (const std::string version : {"1", "2"}) {
      // The first version goes into the base folder, the update into the installed folder.
      const fs::path from = version == "1" ? case_base : dir;
      package(package_of(c, version), from);
      ::testing::internal::CaptureStdout();
      auto answer = install(from);
      const std::string out = ::testing::internal::GetCapturedStdout();
      ASSERT_TRUE(answer.ok()) << version << ": " << answer.error();
      EXPECT_NE(out.find("✅ 扁平化完成"), std::string::npos) << out;
      // tree_of lists folders with a trailing slash, so the expected tree tells a file named
      // Velmora from a folder of that name.
      EXPECT_EQ(test::tree_of(dir), c.tree) << version;
      for (const auto& [name, place] : c.entries) {
        // Folder entries and entries with no place carry no content to check.
        if (!place.empty() && !name.ends_with("/")) {
          EXPECT_EQ(read_text(dir / place), version + " " + place);
        }
      }
    }
  }
}

TEST_F(InstallGame, UpdateOfATopFolderPackageReplacesTheInstallationInPlace) {
  const std::string exe = test::unique_name("vglgame");
  config.game.executable = exe;
  state.loaded_config->value = config;
  // Two builds of the game that differ in size.
  const fs::path v1 = home.root() / "build1" / exe;
  const fs::path v2 = home.root() / "build2" / exe;
  test::copy_file(test::fake_game_binary(), v1);
  test::copy_file(test::fake_game_binary(), v2);
  {
    // 4096 extra zero bytes make v2's file size differ from v1's, so the launched build can be
    // told apart by its size.
    std::ofstream pad(v2, std::ios::app | std::ios::binary);
    pad << std::string(4096, '\0');
  }

  package({{"Game/", ""}, {"Game/" + exe, "", 0100755, v1}, {"Game/data/v.txt", "1"}, {"Game/data/old.txt", "o"}},
          base);
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(install(base).ok());
  const fs::path dir = base / "MyGame";
  ASSERT_EQ(read_text(dir / "data" / "v.txt"), "1");
  // A file the package never had stands in for player data that an update must keep.
  test::write_text(dir / "saves" / "slot1", "player data");

  // The page downloads the update into the recorded folder and passes it as the base.
  config.game.version = "2.0";
  state.loaded_config->value = config;
  package({{"Game/", ""}, {"Game/" + exe, "", 0100755, v2}, {"Game/data/v.txt", "2"}}, dir);
  auto answer = install(dir);
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_NE(out.find("扁平化完成"), std::string::npos);

  // Neither a nested MyGame nor the package's Game top folder may remain: the update was flattened
  // straight into dir.
  EXPECT_FALSE(fs::exists(dir / "MyGame"));
  EXPECT_FALSE(fs::exists(dir / "Game"));
  EXPECT_FALSE(fs::exists(dir / "game.zip"));
  EXPECT_EQ(read_text(dir / "data" / "v.txt"), "2");
  // old.txt is missing from v2 but survives, so an update merges into the folder rather than
  // replacing it.
  EXPECT_EQ(read_text(dir / "data" / "old.txt"), "o");
  EXPECT_EQ(read_text(dir / "saves" / "slot1"), "player data");
  // The base still holds only MyGame, so no staging folder from the update is left there.
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 1);  // no staging left
  auto record = load_game_install_info();
  ASSERT_TRUE(record.ok() && record->has_value());
  EXPECT_EQ((*record)->install_path, dir.string());
  EXPECT_EQ((*record)->installed_version, "2.0");

  ASSERT_TRUE(launch_game(dir.string(), exe).ok());
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(dir / "launched.txt"); }));
  // The test expects launched.txt to begin with v2's size and the install folder, which shows the
  // padded v2 build ran from dir.
  EXPECT_EQ(read_text(dir / "launched.txt").rfind(std::to_string(fs::file_size(v2)) + "\n" + dir.string() + "\n", 0),
            0u);
  // The launched game is killed so that it does not outlive the test.
  EXPECT_TRUE(kill_game_processes(exe, true));
}

TEST_F(InstallGame, RecordedFolderIsMatchedAfterNormalisingAndOnlyForThisGame) {
  package({{"game.bin", "1"}}, base);
  ASSERT_TRUE(install(base).ok());
  const fs::path dir = base / "MyGame";

  // Trailing separator and "." components do not matter.
  package({{"game.bin", "2"}}, dir);
  // dir + "/./" normalises to the recorded folder, so the update lands in dir and not in
  // dir/./MyGame.
  ASSERT_TRUE(install(dir.string() + "/./").ok());
  EXPECT_EQ(read_text(dir / "game.bin"), "2");
  EXPECT_FALSE(fs::exists(dir / "MyGame"));

  // The record of another game never redirects an installation.
  config.game.id = "another";
  state.loaded_config->value = config;
  package({{"game.bin", "3"}}, dir);
  ASSERT_TRUE(install(dir).ok());
  // With another game id the record does not match, so dir is treated as a fresh base and gets its
  // own MyGame.
  EXPECT_EQ(read_text(dir / "MyGame" / "game.bin"), "3");

  // Nor does a record that cannot be read.
  test::write_text(home.user_data() / "game_info.json", "{damaged");
  package({{"game.bin", "4"}}, dir / "MyGame");
  ASSERT_TRUE(install(dir / "MyGame").ok());
  // A damaged record is treated like no record, so the install nests one level further again.
  EXPECT_EQ(read_text(dir / "MyGame" / "MyGame" / "game.bin"), "4");
}

// A name that cleans up to nothing must not unpack the package loose among the
// files of the base folder (which may be the player's Documents).
TEST_F(InstallGame, NameThatCleansUpToNothingInstallsIntoAFolderOfItsOwn) {
  struct Case {
    const char* name;
    const char* id;
    const char* folder;
    const char* shortcut;
  };
  // "?!:" cleans to nothing, so its id 10001 names the folder. "../../" with id "a/b" gives "ab".
  // ".." with id "!!" falls back to "Game". The shortcut keeps the raw name unless that name would
  // start with a dot.
  for (const Case c : {Case{"?!:", "10001", "10001", "?!:.desktop"}, Case{"../../", "a/b", "ab", "ab.desktop"},
                       Case{"..", "!!", "Game", "Game.desktop"}}) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty base and an empty Desktop, so names_in sees only this case's
    // results.
    fs::remove_all(base);
    fs::remove_all(home.desktop());
    fs::create_directories(home.desktop());
    config.game.name = c.name;
    config.game.id = c.id;
    state.loaded_config->value = config;
    test::write_text(base / "notes.txt", "the player's own notes");
    package({{"Game/", ""}, {"Game/game.bin", "x", 0100755}, {"Game/notes.txt", "the game's notes"}}, base);
    InstallOptions options;
    options.desktop_shortcut = true;
    ::testing::internal::CaptureStdout();
    auto answer = install(base, options);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(answer.ok()) << answer.error();

    const fs::path dir = base / c.folder;
    EXPECT_EQ(read_text(base / "notes.txt"), "the player's own notes");
    EXPECT_EQ(read_text(dir / "notes.txt"), "the game's notes");
    // The base holds only the new folder and the player's notes, so nothing was unpacked loose
    // beside them.
    EXPECT_EQ(names_in(base), (std::vector<std::string>{c.folder, "notes.txt"}));
    auto record = load_game_install_info();
    ASSERT_TRUE(record.ok() && record->has_value());
    EXPECT_EQ((*record)->install_path, dir.string());
    // The record's folder is the one the update check looks at.
    auto update = check_game_update(*state.loaded_config);
    ASSERT_TRUE(update.ok()) << update.error();
    // The versions are equal (1.0 installed and 1.0 configured), so the check finds the recorded
    // folder and reports up_to_date.
    EXPECT_EQ(*update,
              R"({"status":"up_to_date","current_version":"1.0","latest_version":"1.0","needs_update":false})");
    // Never a hidden shortcut file: a name that would make one gives way to the folder's name.
    EXPECT_EQ(names_in(home.desktop()), std::vector<std::string>{c.shortcut});
  }
}

// An id that cannot name the uninstall entry's key fails the installation before
// anything is unpacked or any shortcut is made.
TEST_F(InstallGame, IdThatCannotMakeAKeyIsRefusedBeforeUnpacking) {
  std::string deep = "a";
  // deep has 601 components. Together with the five levels of the Uninstall key that makes 606,
  // more than the 512 that DeepIdWithinTheRegistryLimitsInstalls still accepts.
  for (int i = 0; i < 600; ++i) deep += "\\a";
  for (const std::string& id :
       {std::string(), std::string("x\\"), std::string("\\x"), std::string("x\\\\y"), deep, std::string(256, 'k')}) {
    SCOPED_TRACE(id.substr(0, 20));
    config.game.id = id;
    state.loaded_config->value = config;
    package({{"game.bin", "x", 0100755}}, base);
    InstallOptions options;
    options.desktop_shortcut = true;
    auto answer = install(base, options);
    ASSERT_FALSE(answer.ok());
    // The key is checked before unpacking, so this error comes first even though a valid package
    // is present.
    EXPECT_EQ(answer.error().rfind("写入注册表失败: invalid registry key path", 0), 0u) << answer.error();
    // Only the package remains: no file was unpacked and no shortcut was written.
    EXPECT_EQ(files_under_home(), std::vector<std::string>{"games/game.zip"});
    // No progress or completion event is emitted, because the failure happens before extraction.
    EXPECT_TRUE(app->events().empty());
  }
}

// The deepest id the registry takes installs, and its entry reads back.
TEST_F(InstallGame, DeepIdWithinTheRegistryLimitsInstalls) {
  // One 255-character component is followed by 506 one-character ones, the longest component and
  // the largest depth this test expects to pass.
  std::string id = std::string(255, 'p');
  for (int i = 1; i < 507; ++i) id += "\\p";  // 5 levels of the Uninstall key + 507
  config.game.id = id;
  state.loaded_config->value = config;
  package({{"game.bin", "x", 0100755}}, base);
  auto answer = install(base);
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Reading DisplayName back proves the entry was really written at that depth.
  EXPECT_EQ(platform::query_current_user_value(uninstall_key_path(id), "DisplayName").value(),
            platform::RegistryData{"My Game"});
}

// game.bin is not at the top of the package, so the executable search has to find it in bin/x64.
TEST_F(InstallGame, ExecutableFoundBySearchBecomesTheShortcutTarget) {
  package({{"bin/x64/game.bin", "x", 0100755}, {"readme.txt", "r"}}, base);
  InstallOptions options;
  options.desktop_shortcut = true;
  ASSERT_TRUE(install(base, options).ok());
  const fs::path target = base / "MyGame" / "bin" / "x64" / "game.bin";
  const std::string entry = read_text(home.desktop() / "My Game.desktop");
  // Exec quotes the found executable's full path, and Path is set to the executable's own folder.
  EXPECT_NE(entry.find("Exec=\"" + target.string() + "\"\n"), std::string::npos) << entry;
  EXPECT_EQ(read_text(home.desktop() / "My Game.desktop").find("Path=" + target.parent_path().string() + "\n") !=
                std::string::npos,
            true);
}

TEST_F(InstallGame, ShortcutSwitchesChooseWhereShortcutsGo) {
  struct Case {
    bool desktop;
    bool start_menu;
  };
  // Every combination of the two switches is tried, each starting from an empty Desktop and no
  // applications folder.
  for (Case c : {Case{true, false}, Case{false, true}, Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(std::to_string(c.desktop) + std::to_string(c.start_menu));
    fs::remove_all(home.desktop());
    fs::create_directories(home.desktop());
    fs::remove_all(home.applications());
    package({{"game.bin", "x", 0100755}}, base);
    InstallOptions options;
    options.desktop_shortcut = c.desktop;
    options.start_menu_shortcut = c.start_menu;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(install(base, options).ok());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(fs::exists(home.desktop() / "My Game.desktop"), c.desktop);
    EXPECT_EQ(fs::exists(home.applications() / "My Game.desktop"), c.start_menu);
    // stderr must not contain the shortcut wording used by the missing-executable warnings, which
    // MissingExecutableStillInstallsWithBothConsoleLines checks.
    EXPECT_EQ(err.find("快捷方式"), std::string::npos) << err;
  }
}

TEST_F(InstallGame, UninstallEntryWithAndWithoutUninstaller) {
  const std::string key = uninstall_key_path(config.game.id);
  auto value = [&](const char* name) { return platform::query_current_user_value(key, name).value(); };

  package({{"game.bin", "x"}}, base);
  ASSERT_TRUE(install(base).ok());
  const fs::path dir = base / "MyGame";
  // The exact list and order of value names is compared. UninstallString is absent while the game
  // ships no uninstall.exe.
  EXPECT_EQ(*platform::current_user_value_names(key).value(),
            (std::vector<std::string>{"DisplayName", "DisplayVersion", "Publisher", "InstallLocation", "NoModify",
                                      "NoRepair", "DisplayIcon"}));
  EXPECT_EQ(value("DisplayName"), platform::RegistryData{"My Game"});
  EXPECT_EQ(value("DisplayVersion"), platform::RegistryData{"1.0"});
  EXPECT_EQ(value("Publisher"), platform::RegistryData{"Velmora Game"});
  EXPECT_EQ(value("InstallLocation"), platform::RegistryData{dir.string()});
  // NoModify is stored as the integer 1, not the string "1".
  EXPECT_EQ(value("NoModify"), platform::RegistryData{1u});
  EXPECT_EQ(value("DisplayIcon"), platform::RegistryData{(dir / "game.bin").string()});
  // A false value means the value does not exist under the key.
  EXPECT_FALSE(value("UninstallString"));

  package({{"game.bin", "x"}, {"uninstall.exe", "u"}}, base);
  // Reinstalling with an uninstall.exe in the package adds UninstallString that points at it.
  ASSERT_TRUE(install(base).ok());
  EXPECT_EQ(value("UninstallString"), platform::RegistryData{(dir / "uninstall.exe").string()});
}

// An empty package still completes: there are no progress events, one completion event, no
// shortcut, and two warnings about the missing executable.
TEST_F(InstallGame, MissingExecutableStillInstallsWithBothConsoleLines) {
  package({}, base);
  InstallOptions options;
  options.desktop_shortcut = true;
  options.launch_after_install = true;
  ::testing::internal::CaptureStderr();
  const auto started = std::chrono::steady_clock::now();
  auto answer = install(base, options);
  const auto waited = std::chrono::steady_clock::now() - started;
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // With launch_after_install set, install_game must take at least 990 ms here even though there
  // is nothing to launch.
  EXPECT_GE(waited, std::chrono::milliseconds(990));
  EXPECT_NE(err.find("⚠️ 找不到配置的 exe: game.bin，快捷方式创建可能失败\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find("游戏 exe 不存在: \"" + (base / "MyGame" / "game.bin").string() + "\"，跳过创建快捷方式\n"),
            std::string::npos)
      << err;
  EXPECT_TRUE(app->payloads("install://progress").empty());
  EXPECT_EQ(app->payloads("install://complete").size(), 1u);
  EXPECT_FALSE(fs::exists(home.desktop() / "My Game.desktop"));
}

TEST_F(InstallGame, UnixModesGiveExecuteBitsOnly) {
  package({{"run.sh", "#!/bin/sh\n", 0104755}, {"plain.txt", "p", 0100644}, {"windows.exe", "w"}}, base);
  ASSERT_TRUE(install(base).ok());
  const fs::path dir = base / "MyGame";
  struct stat st {};
  ASSERT_EQ(::stat((dir / "run.sh").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  // Only the execute bits are taken from the archive's mode; setuid, setgid and sticky are
  // dropped.
  EXPECT_FALSE(st.st_mode & (S_ISUID | S_ISGID | S_ISVTX));
  ASSERT_EQ(::stat((dir / "plain.txt").c_str(), &st), 0);
  // The 0644 mode and a missing mode both leave the file without any execute bit.
  EXPECT_FALSE(st.st_mode & 0111);
  ASSERT_EQ(::stat((dir / "windows.exe").c_str(), &st), 0);
  EXPECT_FALSE(st.st_mode & 0111);
}

// An archive made on Windows records no modes: programs among its files, known
// by how their content begins, and the configured executable wherever it lands
// must still start.
TEST_F(InstallGame, WindowsMadeProgramsAndTheConfiguredExecutableCanStart) {
  package({{"Game/", ""},
           {"Game/bin/game.bin", "MZ\x90"},  // the configured executable, found by the search
           {"Game/tools/server", std::string("\x7f"
                                             "ELF\x02\x01\x01",
                                             7) +
                                     std::string(100, '\0')},
           {"Game/start.sh", "#!/bin/sh\nexec bin/game.bin\n"},
           {"Game/readme.txt", "run it with #!/bin/sh"},
           {"Game/notes.txt", "hello"},
           {"Game/elf.txt", "ELF"},
           {"Game/unix.sh", "#!/bin/sh\n", 0100644}},  // a Unix mode is taken as it is
          base);
  ASSERT_TRUE(install(base).ok());
  // umask can only be read by setting it, so it is set to 0 and immediately restored.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const fs::path dir = base / "MyGame";
  struct Case {
    const char* file;
    bool runnable;
  };
  for (const Case& c :
       {Case{"bin/game.bin", true}, Case{"tools/server", true}, Case{"start.sh", true}, Case{"readme.txt", false},
        Case{"notes.txt", false}, Case{"elf.txt", false}, Case{"unix.sh", false}}) {
    struct stat st {};
    ASSERT_EQ(::stat((dir / c.file).c_str(), &st), 0) << c.file;
    // Runnable files get 0777 and others 0666, minus the umask. For example, umask 022 gives 0755
    // and 0644.
    EXPECT_EQ(st.st_mode & 07777, (c.runnable ? 0777u : 0666u) & ~mask) << c.file;
  }
}

// Central records that point at one stream (a "bomb": a small file that unpacks
// to many times its size) are refused before anything is unpacked.
TEST_F(InstallGame, OverlappingEntriesAreRefusedAsADamagedArchive) {
  // One deflated entry of 1 MiB of zero bytes. Each of the 19 copies added below would unpack to
  // another MiB.
  std::vector<zip::testing::RawEntry> bomb{zip::testing::deflated_entry("kernel.bin", std::string(1 << 20, '\0'))};
  for (int i = 1; i < 20; ++i) {
    auto copy = bomb.front();
    copy.name = "copy" + std::to_string(i) + ".bin";
    // shares_data_of = 0 points the copy's central record at entry 0's data instead of data of its
    // own.
    copy.shares_data_of = 0;
    bomb.push_back(copy);
  }
  zip::testing::write_file(base / "game.zip", zip::testing::assemble_zip(bomb));
  auto answer = install(base);
  ASSERT_FALSE(answer.ok());
  // The first overlapping pair is reported: entry 0 and the first copy.
  EXPECT_EQ(answer.error(), "解压失败: Invalid Zip archive: the entries 'kernel.bin' and 'copy1.bin' overlap");
  EXPECT_TRUE(app->events().empty());
  EXPECT_EQ(files_under_home(), std::vector<std::string>{"games/game.zip"});
}

// The declared sizes are compared with the free space before anything is unpacked.
TEST_F(InstallGame, PackageThatCannotFitFailsBeforeAnythingIsUnpacked) {
  auto huge = zip::testing::stored_entry("huge.bin", "x");
  // 1 << 62 bytes is 4 EiB.
  huge.uncompressed_size = std::uint64_t{1} << 62;  // no volume has that much room
  zip::testing::write_file(base / "game.zip",
                           zip::testing::assemble_zip({zip::testing::stored_entry("small.txt", "s"), huge}));
  auto answer = install(base);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("解压失败: 磁盘空间不足: 解压需要 ", 0), 0u) << answer.error();
  EXPECT_TRUE(app->events().empty());
  // small.txt fits on disk but is not written either, because the size check covers the whole
  // archive.
  EXPECT_EQ(files_under_home(), std::vector<std::string>{"games/game.zip"});
}

// Files are unpacked several at a time, yet the outcome is that of one entry
// after the other: a name the archive repeats holds its last content, and of
// several failures the earliest entry's is given.
TEST_F(InstallGame, UnpackingManyFilesAtOnceKeepsTheOrderOfEntries) {
  std::vector<ZipItem> repeated;
  for (int i = 0; i < 40; ++i)
    repeated.emplace_back(i % 2 == 0 ? "same.txt" : "f" + std::to_string(i), std::to_string(i));
  package(repeated, base);
  ASSERT_TRUE(install(base).ok());
  // The last even i is 38, so the last content of the repeated name wins. Every one of the 40
  // entries still reports progress.
  EXPECT_EQ(read_text(base / "MyGame" / "same.txt"), "38");
  EXPECT_EQ(app->payloads("install://progress").size(), 40u);

  std::vector<zip::testing::RawEntry> entries;
  for (int i = 0; i < 30; ++i)
    entries.push_back(zip::testing::stored_entry("g" + std::to_string(i), std::string(5000, 'g')));
  // Entry 7 gets a wrong checksum and entry 20 an escaping name. The earlier failure, g7, must be
  // the one reported.
  entries[7].crc32 ^= 1;
  entries[20].name = "../outside.txt";
  zip::testing::write_file(base / "game.zip", zip::testing::assemble_zip(entries));
  auto answer = install(base);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "解压失败: \"g7\": Invalid checksum");
  // The escaping entry after g7 is never written.
  EXPECT_FALSE(fs::exists(base / "outside.txt"));
}

TEST_F(InstallGame, FailuresBeforeUnpackingAnswerWithTheirStep) {
  app::AppState empty;
  auto no_config = install_game(app, base.string(), {}, *empty.loaded_config);
  ASSERT_FALSE(no_config.ok());
  EXPECT_EQ(no_config.error(), "配置未加载");

  auto no_archive = install(base);
  ASSERT_FALSE(no_archive.ok());
  EXPECT_EQ(no_archive.error().rfind("解压失败: ", 0), 0u);

  // A regular file stands where the base folder should be, so the game folder inside it cannot be
  // created. That error comes before any attempt to find the archive.
  test::write_text(home.root() / "blocked", "a file where a folder should be");
  auto no_folder = install(home.root() / "blocked");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error().rfind("创建安装目录失败: ", 0), 0u) << no_folder.error();
}

TEST_F(InstallGame, FailedFileWriteFailsTheExtraction) {
  package({{"small.txt", "s"}, {"big.bin", std::string(300000, 'b')}, {"after.txt", "a"}}, base);
  rlimit old_limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit small = old_limit;
  // The package is well under 100000 bytes because 300000 repeated bytes compress small, while
  // big.bin alone exceeds the limit.
  small.rlim_cur = 100000;  // above the package, below the big entry
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of terminating the
  // test process.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto answer = install(base);
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "解压失败: \"big.bin\": File too large (os error 27)");
  // The game folder exists but is empty: even small.txt from the failed extraction is gone.
  EXPECT_TRUE(fs::is_empty(base / "MyGame"));
  EXPECT_TRUE(app->payloads("install://complete").empty());
}

TEST_F(InstallGame, DamagedEntryFailsAndLeavesAnEarlierInstallationAlone) {
  package({{"game.bin", "v1"}}, base);
  ASSERT_TRUE(install(base).ok());
  package({{"game.bin", std::string(5000, 'z')}}, base);
  // Flip a byte inside the compressed data of the only entry.
  {
    std::fstream f(base / "game.zip", std::ios::in | std::ios::out | std::ios::binary);
    // 30 is the fixed size of a ZIP local file header and 8 the length of "game.bin". With no
    // extra field, the byte lands 5 bytes into the entry's compressed data.
    f.seekp(30 + 8 + 5);
    f.put('\x55');
  }
  auto answer = install(base);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().rfind("解压失败: ", 0), 0u) << answer.error();
  EXPECT_EQ(read_text(base / "MyGame" / "game.bin"), "v1");
  EXPECT_TRUE(fs::exists(base / "game.zip"));
  // The base holds MyGame and the kept game.zip, and no staging folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(base), fs::directory_iterator()), 2);
}

TEST_F(InstallGame, UpdateWhoseTopFolderHoldsItsOwnNameLeavesNoUnpackedCopy) {
  package({{"game.bin", "v1"}}, base);
  ASSERT_TRUE(install(base).ok());
  package({{"Game/Game/game.bin", "v2"}}, base);
  ::testing::internal::CaptureStdout();
  auto answer = install(base);
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok()) << answer.error();
  // Nothing half-unpacked stays behind for a later search for the executable to find.
  EXPECT_EQ(names_in(base / "MyGame"), (std::vector<std::string>{"Game", "game.bin"}));
  EXPECT_EQ(read_text(base / "MyGame" / "game.bin"), "v1");
  EXPECT_EQ(read_text(base / "MyGame" / "Game" / "game.bin"), "v2");
}

TEST_F(InstallGame, UpdateThatCannotBeMergedLeavesTheInstallationAsItWas) {
  std::vector<ZipItem> v1{{"saves/slot1", "player data"}};
  // v2 has a file named saves where the installation has the player's saves folder, so the merge
  // cannot succeed.
  std::vector<ZipItem> v2{{"saves", "a file where the player's folder is"}};
  for (int i = 0; i < 20; ++i) {
    v1.emplace_back("f" + std::to_string(i), "1");
    v2.emplace_back("f" + std::to_string(i), "2");
  }
  package(v1, base);
  ASSERT_TRUE(install(base).ok());
  const fs::path dir = base / "MyGame";
  package(v2, dir);

  auto answer = install(dir);
  ASSERT_FALSE(answer.ok());
  // The error comes from the flattening step, after extraction succeeded.
  EXPECT_EQ(answer.error().rfind("扁平化目录失败: ", 0), 0u) << answer.error();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(read_text(dir / ("f" + std::to_string(i))), "1") << i;
  EXPECT_EQ(read_text(dir / "saves" / "slot1"), "player data");
  // The 21 entries are saves plus f0 to f19, so no staging copy remains.
  EXPECT_EQ(names_in(dir).size(), 21u);  // no unpacked copy left behind
}

// A package may hold a top folder of any name, also the name of the folder the
// installer unpacks into; its files must arrive like all others.
TEST_F(InstallGame, PackageFolderNamedLikeTheUnpackingFolderIsInstalled) {
  const std::string pid = std::to_string(::getpid());
  std::vector<ZipItem> items{{"game.bin", "x"}};
  // The package takes the names .unpacking-<pid>-0 to .unpacking-<pid>-199, so any staging name of
  // that form may already be in use in the target folder.
  for (int i = 0; i < 200; ++i) items.emplace_back(".unpacking-" + pid + "-" + std::to_string(i) + "/f.txt", "kept");
  package(items, base);
  auto answer = install(base);
  ASSERT_TRUE(answer.ok()) << answer.error();
  const fs::path dir = base / "MyGame";
  for (int i = 0; i < 200; ++i) {
    const fs::path file = dir / (".unpacking-" + pid + "-" + std::to_string(i)) / "f.txt";
    ASSERT_TRUE(fs::exists(file)) << file;
  }
  // game.bin plus the 200 package folders, with no staging folder of the installer's own left
  // beside them.
  EXPECT_EQ(names_in(dir).size(), 201u);

  // An update unpacks beside those folders and keeps them.
  package({{"game.bin", "y"}}, dir);
  answer = install(dir);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(read_text(dir / "game.bin"), "y");
  for (int i = 0; i < 200; ++i) {
    const fs::path file = dir / (".unpacking-" + pid + "-" + std::to_string(i)) / "f.txt";
    ASSERT_TRUE(fs::exists(file)) << file;
  }
  EXPECT_EQ(names_in(dir).size(), 201u);
}

}  // namespace
}  // namespace launcher::installer
