// The folders an installation unpacks into: which of them an installation
// clears away, and that the executable search never enters one.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "installer/game_process.h"
#include "installer/staging_folder.h"
#include "installer_test_support.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;

TEST(StagingFolder, LeftoversGoButFoldersOfRunningInstallationsAndOfThePackageStay) {
  test::TempHome home;
  const fs::path dir = home.root() / "MyGame";
  fs::create_directories(dir);
  auto made = StagingFolder::create(dir);
  ASSERT_TRUE(made.ok()) << made.error();
  std::optional<StagingFolder> running(std::move(*made));
  test::write_text(running->path() / "game.bin", "unpacking now");
  // A name with a backslash after ".unpacking" is the form of a staging leftover, while the same
  // digits after a hyphen make an ordinary folder of the package, which must survive.
  test::write_text(dir / ".unpacking\\4242-0" / "game.bin", "left by a kill");
  test::write_text(dir / ".unpacking-4242-0" / "f.txt", "a folder of the package");
  test::write_text(dir / "game.bin", "installed");

  // Only the backslash form goes, and only when no live StagingFolder owns it: the running one's
  // file stays.
  remove_leftover_staging_folders(dir);
  EXPECT_TRUE(fs::exists(running->path() / "game.bin"));
  EXPECT_FALSE(fs::exists(dir / ".unpacking\\4242-0"));
  EXPECT_TRUE(fs::exists(dir / ".unpacking-4242-0" / "f.txt"));
  EXPECT_TRUE(fs::exists(dir / "game.bin"));

  const fs::path path = running->path();
  // Resetting the optional destroys the StagingFolder, and its folder is removed with it.
  running.reset();  // the installation ends: its folder goes with it
  EXPECT_FALSE(fs::exists(path));
}

TEST(StagingFolder, SearchForTheExecutableNeverEntersOne) {
  test::TempHome home;
  const fs::path dir = home.root() / "MyGame";
  test::write_text(dir / ".unpacking\\1-0" / "game.bin", "old");
  test::write_text(dir / ".unpacking\\1-0" / "bin" / "game.bin", "old");
  // Both copies sit under a staging folder, so neither is found, not even the one in a subfolder;
  // only a file outside one is returned.
  EXPECT_EQ(find_file_recursive(dir, "game.bin"), std::nullopt);
  test::write_text(dir / "bin" / "game.bin", "new");
  EXPECT_EQ(find_file_recursive(dir, "game.bin"), dir / "bin" / "game.bin");
}

}  // namespace
}  // namespace launcher::installer
