// Flattening, merging into an existing installation, and the executable search.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "installer/flatten.h"
#include "installer/game_process.h"
#include "installer_test_support.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

class FolderTest : public ::testing::Test {
 protected:
  test::TempHome home;
  // The work path is only created by the first write_text into it.
  fs::path dir = home.root() / "work";
};

TEST_F(FolderTest, SingleTopFolderIsLiftedWithItsConsoleLines) {
  write_text(dir / "Game" / "game.bin", "x");
  write_text(dir / "Game" / "data" / "a.txt", "a");
  ::testing::internal::CaptureStdout();
  // The second argument is the path shown in the console, so the message reads "/shown/Game" while
  // the files move within dir.
  ASSERT_TRUE(flatten_single_folder(dir, "/shown").ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "📂 检测到单一文件夹，扁平化: \"/shown/Game\"\n✅ 扁平化完成\n");
  EXPECT_EQ(read_text(dir / "game.bin"), "x");
  EXPECT_EQ(read_text(dir / "data" / "a.txt"), "a");
  EXPECT_FALSE(fs::exists(dir / "Game"));
}

TEST_F(FolderTest, OneFileOrSeveralEntriesAreLeftAlone) {
  write_text(dir / "only.txt", "x");
  ::testing::internal::CaptureStdout();
  // A lone file is not a folder, so nothing is lifted and nothing is printed.
  ASSERT_TRUE(flatten_single_folder(dir, dir).ok());
  write_text(dir / "Game" / "x", "x");
  // With only.txt and Game side by side there are two entries, so Game is left in place.
  ASSERT_TRUE(flatten_single_folder(dir, dir).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(fs::exists(dir / "Game" / "x"));
}

TEST_F(FolderTest, ChildNamedLikeTheTopFolderTakesItsPlace) {
  // The top folder Game holds its own Game child, so the lift moves a folder onto the name that
  // the top folder is still using.
  write_text(dir / "Game" / "Game" / "x", "x");
  write_text(dir / "Game" / "game.bin", "g");
  ::testing::internal::CaptureStdout();
  util::Status flattened = flatten_single_folder(dir, "/shown");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "📂 检测到单一文件夹，扁平化: \"/shown/Game\"\n✅ 扁平化完成\n");
  ASSERT_TRUE(flattened.ok()) << flattened.error();
  // The inner Game ends up where the top folder was, holding x, with game.bin beside it.
  EXPECT_EQ(test::tree_of(dir), (std::vector<std::string>{"Game/", "Game/x", "game.bin"}));
  EXPECT_EQ(read_text(dir / "Game" / "x"), "x");
}

TEST_F(FolderTest, MergeReplacesFilesKeepsOthersAndNeverFollowsLinks) {
  const fs::path src = home.root() / "src";
  write_text(src / "game.bin", "new");
  write_text(src / "data" / "b.txt", "new b");
  write_text(src / "link", "plain file now");
  write_text(src / "was_file" / "x", "x");
  write_text(dir / "game.bin", "old");
  write_text(dir / "data" / "a.txt", "kept a");
  write_text(dir / "data" / "b.txt", "old b");
  write_text(dir / "saves" / "s1", "save");
  write_text(dir / "was_file", "f");
  const fs::path outside = home.root() / "outside.txt";
  write_text(outside, "untouched");
  // dir/link is a link to a file outside the folder; the merge must replace the link itself and
  // not write through it.
  fs::create_symlink(outside, dir / "link");

  ASSERT_TRUE(merge_folder(src, dir).ok());
  EXPECT_EQ(read_text(dir / "game.bin"), "new");
  EXPECT_EQ(read_text(dir / "data" / "a.txt"), "kept a");
  EXPECT_EQ(read_text(dir / "data" / "b.txt"), "new b");
  EXPECT_EQ(read_text(dir / "saves" / "s1"), "save");
  // A file in the destination is replaced by a folder from the source of the same name.
  EXPECT_EQ(read_text(dir / "was_file" / "x"), "x");
  EXPECT_FALSE(fs::is_symlink(dir / "link"));
  EXPECT_EQ(read_text(dir / "link"), "plain file now");
  EXPECT_EQ(read_text(outside), "untouched");
  // Entries are moved out of the source, so the source folder is left empty.
  EXPECT_TRUE(fs::is_empty(src));
}

TEST_F(FolderTest, MergeRefusesToReplaceAFolderWithAFile) {
  const fs::path src = home.root() / "src";
  write_text(src / "data", "file");
  write_text(dir / "data" / "keep.txt", "keep");
  // A folder in the destination is never replaced by a file, and the merge reports failure without
  // removing what the folder held.
  EXPECT_FALSE(merge_folder(src, dir).ok());
  EXPECT_EQ(read_text(dir / "data" / "keep.txt"), "keep");
}

TEST_F(FolderTest, SearchIsDepthFirstInListingOrderByExactName) {
  write_text(dir / "bin" / "x64" / "game.exe", "deep");
  write_text(dir / "other" / "Game.exe", "capital");
  // The search is depth-first, so the match two levels down under bin is found.
  auto found = find_file_recursive(dir, "game.exe");
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, dir / "bin" / "x64" / "game.exe");
  // Matching is case-sensitive: "GAME.EXE" matches neither game.exe nor Game.exe.
  EXPECT_FALSE(find_file_recursive(dir, "GAME.EXE"));
  // A root that does not exist gives no result rather than an error.
  EXPECT_FALSE(find_file_recursive(dir / "missing", "game.exe"));
  EXPECT_FALSE(find_file_recursive(dir, "bin"));  // folders are not files
}

TEST_F(FolderTest, SearchEndsDespiteALinkBackToAnAncestor) {
  fs::create_directories(dir / "a" / "b");
  fs::create_directory_symlink(dir, dir / "a" / "b" / "loop");
  fs::create_directory_symlink(dir / "a", dir / "a" / "self");
  // Both links lead back to dir or to a, so the search must stop at folders it has already visited
  // or it would never end.
  EXPECT_FALSE(find_file_recursive(dir, "none.exe"));
  write_text(dir / "z" / "game.exe", "x");
  auto found = find_file_recursive(dir, "game.exe");
  ASSERT_TRUE(found);
  // Canonical paths are compared because the search might reach the file through either link.
  EXPECT_EQ(fs::canonical(*found), fs::canonical(dir / "z" / "game.exe"));
}

// A folder link out of the searched folder (as a Wine prefix's "z:" to the
// root) is not followed; the folder itself may be reached through a link.
TEST_F(FolderTest, SearchNeverFollowsAFolderLinkOutOfTheFolder) {
  write_text(home.root() / "elsewhere" / "game.exe", "x");
  fs::create_directories(dir / "prefix" / "dosdevices");
  fs::create_directory_symlink(home.root() / "elsewhere", dir / "linked");
  fs::create_directory_symlink(home.root(), dir / "prefix" / "dosdevices" / "z:");
  // elsewhere holds game.exe, and z: leads to the home root, which contains both elsewhere and
  // dir; neither link is followed, so nothing is found.
  EXPECT_FALSE(find_file_recursive(dir, "game.exe"));

  write_text(dir / "real" / "game.exe", "x");
  fs::create_directory_symlink(dir, home.root() / "alias");
  auto found = find_file_recursive(home.root() / "alias", "game.exe");
  ASSERT_TRUE(found);
  // The result keeps the alias prefix it was searched through and is not resolved to the real
  // folder.
  EXPECT_EQ(*found, home.root() / "alias" / "real" / "game.exe");
}

}  // namespace
}  // namespace launcher::installer
