// Unpacking packages as the field makes them: symbolic links from zip -y,
// 7-Zip and bsdtar compared with bsdtar's own extraction, links that would lead
// out of the game folder, the progress events around a failed entry, clashes of
// files and folders, and names that are not UTF-8.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "installer/install_game.h"
#include "installer_test_support.h"
#include "support/fake_app.h"
#include "zip_test_support.h"

namespace launcher::installer {
namespace {

namespace fs = std::filesystem;
using test::ZipItem;
using zip::testing::run;
using zip::testing::shell_quote;

constexpr unsigned kLink = 0120777;

class Extract : public ::testing::Test {
 protected:
  void SetUp() override {
    config::GameConfig config;
    config.game.id = test::unique_name("game");
    config.game.name = "My Game";
    config.game.version = "1.0";
    config.game.executable = "game.bin";
    state.loaded_config->value = config;
    base = home.root() / "games";
    fs::create_directories(base);
  }

  // Installs the package lying at `at`/game.zip into `at`: the base folder, or
  // the installed folder for an update.
  command::CommandOutcome install(const fs::path& at) {
    ::testing::internal::CaptureStdout();  // the flattening lines
    auto answer = install_game(app, at.string(), {}, *state.loaded_config);
    ::testing::internal::GetCapturedStdout();
    return answer;
  }
  command::CommandOutcome install_items(const std::vector<ZipItem>& items) {
    test::make_zip(base / "game.zip", items);
    return install(base);
  }
  command::CommandOutcome install_raw(const std::vector<zip::testing::RawEntry>& entries) {
    zip::testing::write_file(base / "game.zip", zip::testing::assemble_zip(entries));
    return install(base);
  }
  fs::path dir() const { return base / "MyGame"; }

  test::TempHome home;
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
  app::AppState state;
  fs::path base;
};

// What a folder holds, by relative path: "folder", "link -> TEXT", or the
// file's content with "(x)" for an owner-executable file.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string name = p.lexically_relative(root).string();
    if (fs::is_symlink(fs::symlink_status(p))) {
      out[name] = "link -> " + fs::read_symlink(p).string();
    } else if (it->is_directory()) {
      out[name] = "folder";
    } else {
      struct stat st {};
      ::stat(p.c_str(), &st);
      out[name] = test::read_text(p) + ((st.st_mode & S_IXUSR) ? " (x)" : "");
    }
  }
  return out;
}

std::size_t links_under(const fs::path& root) {
  std::size_t n = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    n += fs::is_symlink(it->symlink_status()) ? 1 : 0;
  return n;
}

// A Linux game as its makers lay it out: library and start-script links,
// folder links, a link through "..", a link to a link, a dangling link.
void make_linux_game(const fs::path& root) {
  test::write_text(root / "lib" / "libfoo.so.1", "library");
  test::write_text(root / "bin" / "run.sh", "#!/bin/sh\n");
  fs::permissions(root / "bin" / "run.sh", fs::perms::owner_exec, fs::perm_options::add);
  test::write_text(root / "data" / "level1.pak", "level");
  fs::create_symlink("libfoo.so.1", root / "lib" / "libfoo.so");
  fs::create_symlink("libfoo.so", root / "lib" / "libfoo.so.0");
  fs::create_symlink("bin/run.sh", root / "run.sh");
  fs::create_symlink("data", root / "levels");
  fs::create_symlink("../lib", root / "bin" / "lib");
  fs::create_symlink("../data/level1.pak", root / "bin" / "first.pak");
  fs::create_symlink("not-shipped.cfg", root / "settings.cfg");
}

TEST_F(Extract, LinksFromRealArchiversAreMadeAsBsdtarMakesThem) {
  struct Archiver {
    const char* name;
    const char* command;  // run in the source folder; {} is the archive
  };
  const Archiver archivers[] = {
      {"zip -y", "zip -q -r -y {} ."},
      {"7zz -snl", "7zz a -tzip -snl {} . > /dev/null"},
      {"bsdtar", "bsdtar --format zip -cf {} ."},
  };
  for (const bool top_folder : {false, true}) {
    for (const Archiver& archiver : archivers) {
      SCOPED_TRACE(std::string(archiver.name) + (top_folder ? ", in a top folder" : ""));
      const fs::path work = home.root() / "work";
      fs::remove_all(work);
      fs::remove_all(dir());
      const fs::path source = work / "source";
      make_linux_game(top_folder ? source / "Game" : source);
      std::string command = archiver.command;
      command.replace(command.find("{}"), 2, shell_quote(base / "game.zip"));
      ASSERT_EQ(run("cd " + shell_quote(source) + " && " + command), 0);
      fs::create_directories(work / "bsdtar");
      ASSERT_EQ(run("bsdtar -xf " + shell_quote(base / "game.zip") + " -C " + shell_quote(work / "bsdtar")), 0);

      auto answer = install(base);
      ASSERT_TRUE(answer.ok()) << answer.error();
      const auto expected = tree_of(top_folder ? work / "bsdtar" / "Game" : work / "bsdtar");
      EXPECT_EQ(tree_of(dir()), expected);
      EXPECT_EQ(expected.at("run.sh"), "link -> bin/run.sh");
      EXPECT_EQ(test::read_text(dir() / "bin" / "lib" / "libfoo.so.0"), "library");
    }
  }
}

// An update unpacks over the installed game: its links are made again in place
// of the old ones, and a link of the old version stays as other old files do.
TEST_F(Extract, AnUpdateInPlaceKeepsAndReplacesLinks) {
  ASSERT_TRUE(install_items({{"libfoo.so.1", "v1"},
                             {"libfoo.so", "libfoo.so.1", kLink},
                             {"old.so", "libfoo.so.1", kLink},
                             {"game.bin", "g"}})
                  .ok());
  test::make_zip(dir() / "game.zip", {{"libfoo.so.2", "v2"}, {"libfoo.so", "libfoo.so.2", kLink}, {"game.bin", "g"}});
  auto answer = install(dir());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(fs::read_symlink(dir() / "libfoo.so"), "libfoo.so.2");
  EXPECT_EQ(test::read_text(dir() / "libfoo.so"), "v2");
  EXPECT_EQ(fs::read_symlink(dir() / "old.so"), "libfoo.so.1");
}

// A link that would lead out of the game folder is never made, nor is any
// other: the installation fails naming it. Links are made after every file is
// written, so no entry lands through one: a file or link below a link, or a
// link where the package has a folder, clashes.
TEST_F(Extract, LinksThatWouldLeadOutsideOrBeWrittenThroughAreRefused) {
  struct Case {
    const char* why;
    std::vector<ZipItem> items;
    std::string error;
  };
  const std::string outside = "解压失败: 压缩包内的链接指向游戏目录之外: ";
  const std::vector<Case> cases = {
      {"absolute", {{"a.txt", "a"}, {"passwd", "/etc/passwd", kLink}}, outside + R"("passwd" -> "/etc/passwd")"},
      {"up from the root", {{"a.txt", "a"}, {"up", "../x", kLink}}, outside + R"("up" -> "../x")"},
      {"up from a folder", {{"bin/", ""}, {"bin/up", "../../x", kLink}}, outside + R"("bin/up" -> "../../x")"},
      {"through another link",
       {{"a.txt", "a"}, {"here", ".", kLink}, {"up", "here/..", kLink}},
       outside + R"("up" -> "here/..")"},
      {"through a link the package replaces later",
       {{"a/", ""}, {"d", "a", kLink}, {"up", "d/..", kLink}, {"d", ".", kLink}},
       outside + R"("up" -> "d/..")"},
      {"through a link to an absolute path",
       {{"a.txt", "a"}, {"root", "/", kLink}, {"etc", "root/etc", kLink}},
       outside + R"("root" -> "/")"},
      {"out of the top folder that is lifted up",
       {{"Game/a.txt", "a"}, {"Game/other", "../Other/x", kLink}},
       outside + R"("Game/other" -> "../Other/x")"},
      {"up from a place the package does not make a folder",
       {{"a.txt", "a"}, {"up", "elsewhere/..", kLink}},
       outside + R"("up" -> "elsewhere/..")"},
      {"file below a link",
       {{"lib", "lib64", kLink}, {"lib/x.so", "x"}},
       R"(解压失败: "lib/x.so": Not a directory (os error 20))"},
      {"link below a link",
       {{"lib", "lib64", kLink}, {"lib/x.so", "y", kLink}},
       R"(解压失败: "lib/x.so": Not a directory (os error 20))"},
      {"link over a folder",
       {{"lib/x.so", "x"}, {"lib", "lib64", kLink}},
       R"(解压失败: "lib": Is a directory (os error 21))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(dir());
    auto answer = install_items(c.items);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), c.error);
    EXPECT_EQ(links_under(home.root()), 0u);
  }
}

TEST_F(Extract, OfANameThePackageRepeatsTheLastEntryWins) {
  ASSERT_TRUE(install_items({{"a", "file a"}, {"a", "b", kLink}, {"b", "x", kLink}, {"b", "file b"}}).ok());
  EXPECT_EQ(fs::read_symlink(dir() / "a"), "b");
  EXPECT_EQ(test::read_text(dir() / "a"), "file b");
  EXPECT_FALSE(fs::is_symlink(dir() / "b"));
}

std::vector<zip::testing::RawEntry> small_entries(std::size_t count) {
  std::vector<zip::testing::RawEntry> entries;
  for (std::size_t i = 0; i < count; ++i)
    entries.push_back(zip::testing::stored_entry("f" + std::to_string(i) + ".txt", std::string(2000, 'x')));
  return entries;
}

// No progress event goes out past the entry that failed: the page never shows
// progress beyond it. Repeated, as the entries are unpacked several at a time.
TEST_F(Extract, NoProgressEventPastTheEntryThatFailed) {
  for (const std::size_t bad : {std::size_t{0}, std::size_t{20}}) {
    for (int run = 0; run < 5; ++run) {
      SCOPED_TRACE("bad entry " + std::to_string(bad) + ", run " + std::to_string(run));
      app = std::make_shared<testing::FakeApp>();
      auto entries = small_entries(41);
      entries[bad].crc32 ^= 1;
      auto answer = install_raw(entries);
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), "解压失败: \"f" + std::to_string(bad) + ".txt\": Invalid checksum");
      const auto progress = app->payloads("install://progress");
      ASSERT_EQ(progress.size(), bad + 1);
      EXPECT_NE(progress.back().find("\"current\":" + std::to_string(bad + 1) + ","), std::string::npos);
    }
  }
}

// A file where the package also has a folder fails with one text, naming the
// later entry, however the writing of the files is timed.
TEST_F(Extract, FolderAndFileClashesFailTheSameWayEveryTime) {
  struct Case {
    std::vector<ZipItem> items;
    std::string error;
  };
  const std::string big(300000, 'b');
  const std::vector<Case> cases = {
      {{{"a", big}, {"a/b", "x"}}, R"(解压失败: "a/b": Not a directory (os error 20))"},
      {{{"a", big}, {"a/", ""}}, R"(解压失败: "a/": Not a directory (os error 20))"},
      {{{"a/", ""}, {"a", big}}, R"(解压失败: "a": Is a directory (os error 21))"},
      {{{"a/b", big}, {"a", "x"}}, R"(解压失败: "a": Is a directory (os error 21))"},
      {{{"a\\b", big}, {"a", "x"}}, R"(解压失败: "a": Is a directory (os error 21))"},
  };
  for (const Case& c : cases) {
    for (int run = 0; run < 3; ++run) {
      SCOPED_TRACE(c.error + ", run " + std::to_string(run));
      std::vector<ZipItem> items = c.items;
      for (int i = 0; i < 10; ++i) items.insert(items.begin() + 1, ZipItem("f" + std::to_string(i), "f"));
      fs::remove_all(dir());
      auto answer = install_items(items);
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), c.error);
    }
  }
}

// A name without the UTF-8 flag is written byte for byte, as bsdtar does; the
// progress event still carries valid JSON text.
TEST_F(Extract, NamesThatAreNotUtf8AreWrittenAsTheirBytes) {
  const std::string name = "caf\xe9.txt";
  auto answer = install_raw({zip::testing::stored_entry(name, "latin-1"), zip::testing::stored_entry("b.txt", "b")});
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(test::read_text(dir() / name), "latin-1");
  const auto progress = app->payloads("install://progress");
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0], R"({"current":1,"total":2,"percent":50.0,"current_file":"caf)"
                         "\xEF\xBF\xBD"
                         R"(.txt"})");
}

}  // namespace
}  // namespace launcher::installer
