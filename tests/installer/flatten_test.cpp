// A package whose single top folder holds a folder of its own name, made by
// real archivers, installed and then updated in place through launcher-harness.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness_install_support.h"
#include "installer_test_support.h"
#include "support/harness_driver.h"
#include "support/temp_dir.h"
#include "zip_test_support.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using launcher::testing::HarnessProcess;
using zip::testing::run;
using zip::testing::shell_quote;

// Each archiver under test is one label and one shell command template.
struct Archiver {
  const char* label;
  // The first "{}" in the command is replaced by the shell-quoted archive path, so an archive
  // outside the work folder can be written while the command runs inside it.
  const char* command;  // run in the folder that holds Velmora/; {} is the archive
};

// Velmora/Velmora/assets.pak, Velmora/game, Velmora/readme.txt (and, from the
// second version on, Velmora/Velmora/extra.pak), each holding the version.
void write_tree(const fs::path& folder, const std::string& version) {
  test::write_text(folder / "Velmora" / "Velmora" / "assets.pak", "pak " + version);
  test::write_text(folder / "Velmora" / "game", "game " + version);
  test::write_text(folder / "Velmora" / "readme.txt", "readme " + version);
  // Only later versions add extra.pak, so the update must bring in a file the first install did
  // not have.
  if (version != "1") test::write_text(folder / "Velmora" / "Velmora" / "extra.pak", "extra " + version);
}

void make_package(const Archiver& tool, const fs::path& work, const fs::path& archive, const std::string& version) {
  // Starting from an empty work folder means the archive holds exactly the files of this version.
  fs::remove_all(work);
  write_tree(work, version);
  fs::create_directories(archive.parent_path());
  std::string command = tool.command;
  // The archive path is quoted before it goes into the command, so a temporary path with spaces
  // still reaches the archiver as one argument.
  command.replace(command.find("{}"), 2, shell_quote(archive));
  ASSERT_EQ(run("cd " + shell_quote(work) + " && " + command), 0) << command;
}

TEST(FlattenHarness, TopFolderHoldingAFolderOfItsOwnNameInstallsAndUpdates) {
  const std::vector<Archiver> tools{
      {"Info-ZIP", "zip -q -r {} Velmora"},
      {"bsdtar", "bsdtar --format zip -cf {} Velmora"},
      {"7-Zip", "7zz a -tzip {} Velmora > /dev/null"},
  };
  // Each archiver gets a fresh InstallSetting and harness, so no state carries over from one
  // archiver's run to the next.
  for (const Archiver& tool : tools) {
    SCOPED_TRACE(tool.label);
    test::InstallSetting setting;
    const fs::path& home = setting.home.path();
    const fs::path& base = setting.base;
    const fs::path& dir = setting.dir;
    HarnessProcess h(setting.options);
    ASSERT_TRUE(h.call("load_config").ok);

    make_package(tool, home / "v1", base / "game.zip", "1");
    auto installed = h.call("install_game", test::install_args(base));
    ASSERT_TRUE(installed.ok) << installed.error;
    // Only the outer Velmora is lifted: the inner Velmora stays as a folder under the install
    // folder, beside game and readme.txt.
    EXPECT_EQ(test::tree_of(dir), (std::vector<std::string>{"Velmora/", "Velmora/assets.pak", "game", "readme.txt"}));
    EXPECT_EQ(test::read_text(dir / "Velmora" / "assets.pak"), "pak 1");
    EXPECT_EQ(test::read_text(dir / "game"), "game 1");
    // The flatten message names the lifted folder by its full path under the install folder.
    EXPECT_NE(h.stdout_text().find("📂 检测到单一文件夹，扁平化: \"" + (dir / "Velmora").string() + "\""),
              std::string::npos);

    // The update comes into the installed folder, which the record names.
    test::write_text(dir / "Velmora" / "settings.ini", "player's");
    // The new archive is placed in the install folder itself, yet the tree checked afterwards
    // lists no game.zip, so the install leaves the archive out of the result.
    make_package(tool, home / "v2", dir / "game.zip", "2");
    auto updated = h.call("install_game", test::install_args(dir));
    ASSERT_TRUE(updated.ok) << updated.error;
    EXPECT_EQ(test::tree_of(dir), (std::vector<std::string>{"Velmora/", "Velmora/assets.pak", "Velmora/extra.pak",
                                                            "Velmora/settings.ini", "game", "readme.txt"}));
    EXPECT_EQ(test::read_text(dir / "Velmora" / "assets.pak"), "pak 2");
    EXPECT_EQ(test::read_text(dir / "readme.txt"), "readme 2");
    // settings.ini is not in either package, so the update keeps files the player added instead of
    // clearing the folder.
    EXPECT_EQ(test::read_text(dir / "Velmora" / "settings.ini"), "player's");
    // Two completion events are expected, one for the first install and one for the update.
    EXPECT_EQ(h.events("install://complete").size(), 2u);
  }
}

}  // namespace
}  // namespace launcher
