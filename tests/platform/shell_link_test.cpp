// Shortcuts as desktop entries.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/shortcuts.h"
#include "installer_test_support.h"
#include "platform/shell_link.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

TEST(ShellLink, DesktopEntryQuotesTheTargetAndIsExecutable) {
  test::TempHome home;
  // The folder and file names hold $, double quotes, %, a backslash and a backtick, each of which
  // must be escaped in the Exec line.
  const fs::path target = home.root() / "My $Game \"100%\"" / "back\\slash`s.bin";
  test::write_text(target, "x");
  // The entry writes no icon path taken from this link: with nothing usable beside the target,
  // Icon names the theme's games icon.
  const ShellLink link{target, "/work\\folder", "/icon.png", "My Game\nSecond line"};
  const fs::path file = home.root() / "x.desktop";
  ASSERT_TRUE(write_shell_link(link, file).ok());
  // In the written file $, the double quote and the backtick are each preceded by two backslashes,
  // a backslash becomes four, % becomes %%, and the whole path sits in double quotes.
  const std::string expected_exec =
      "Exec=\"" + home.root().string() + "/My \\\\$Game \\\\\"100%%\\\\\"/back\\\\\\\\slash\\\\`s.bin\"\n";
  EXPECT_EQ(test::read_text(file),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=My Game\\nSecond line\n" +
                expected_exec +
                "Path=/work\\\\folder\n"
                "Icon=applications-games\n"
                "Terminal=false\n"
                "Categories=Game;\n");
  // The entry file must carry the owner's execute bit.
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(ShellLink, MissingTargetFailsWithTheFileSystemsMessage) {
  test::TempHome home;
  // The missing target makes the call fail before anything is written, so no .desktop file is left
  // behind.
  auto written = write_shell_link(ShellLink{home.root() / "none.bin", "", "", "x"}, home.root() / "x.desktop");
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
  EXPECT_FALSE(fs::exists(home.root() / "x.desktop"));
}

TEST(Shortcuts, DesktopAndApplicationsFolders) {
  test::TempHome home;
  const fs::path exe = home.root() / "games" / "MyGame" / "game.bin";
  test::write_text(exe, "x");
  ASSERT_TRUE(installer::create_desktop_shortcut(exe, "My Game").ok());
  ASSERT_TRUE(installer::create_start_menu_shortcut(exe, "My Game").ok());
  // The desktop shortcut goes to the Desktop folder and the start menu shortcut to the
  // applications folder, both as "<name>.desktop", with Path set to the executable's folder.
  for (const fs::path& file : {home.desktop() / "My Game.desktop", home.applications() / "My Game.desktop"}) {
    const std::string entry = test::read_text(file);
    EXPECT_NE(entry.find("Name=My Game\n"), std::string::npos) << file;
    EXPECT_NE(entry.find("Path=" + exe.parent_path().string() + "\n"), std::string::npos);
    EXPECT_NE(entry.find("Icon=applications-games\n"), std::string::npos);
  }
  // A name is a file name, never a path: a separator fails, even where the
  // folder it would lead into exists, and nothing is written there.
  fs::create_directories(home.root() / ".config" / "autostart");
  // Forward slashes and backslashes are both refused, including a name aimed at the autostart
  // folder that was just created.
  for (const char* name : {"A/B", "../.config/autostart/evil", "..\\evil", "..\\..\\x"}) {
    auto made = installer::create_desktop_shortcut(exe, name);
    ASSERT_FALSE(made.ok()) << name;
    // Only the fixed prefix of the message is checked; the rejected name follows it.
    EXPECT_EQ(made.error().rfind("快捷方式名称无效: ", 0), 0u) << made.error();
  }
  EXPECT_TRUE(fs::is_empty(home.root() / ".config" / "autostart"));
  EXPECT_FALSE(installer::create_start_menu_shortcut(exe, "../evil").ok());
  // Replacing an existing shortcut works.
  EXPECT_TRUE(installer::create_desktop_shortcut(exe, "My Game").ok());
}

// A menu shows an image, never a program: the entry names an icon file shipped
// beside the executable, else the theme's icon for games.
TEST(ShellLink, IconIsAnImageBesideTheTargetOrTheThemesGameIcon) {
  test::TempHome home;
  struct Case {
    std::vector<std::string> files;  // beside the target game.x86_64
    std::string icon;                // the expected file, or the theme icon's name
  };
  // screenshot.png and game.ico are passed over, game.png wins over icon.svg, and the file name
  // keeps its case, as Icon.xpm shows.
  const Case cases[] = {
      {{}, "applications-games"}, {{"readme.txt", "screenshot.png", "game.ico"}, "applications-games"},
      {{"icon.png"}, "icon.png"}, {{"icon.svg", "game.png"}, "game.png"},
      {{"Icon.xpm"}, "Icon.xpm"},
  };
  for (const Case& c : cases) {
    const fs::path folder = home.root() / "g";
    fs::remove_all(folder);
    test::write_text(folder / "game.x86_64", "x");
    for (const std::string& file : c.files) test::write_text(folder / file, "image");
    const fs::path file = home.root() / "x.desktop";
    ASSERT_TRUE(write_shell_link(ShellLink{folder / "game.x86_64", folder.string(), "", "Game"}, file).ok());
    // An expectation without a dot is a theme icon name; one with a dot is a file in the game
    // folder, written as its full path.
    const std::string icon = c.icon.find('.') == std::string::npos ? c.icon : (folder / c.icon).string();
    EXPECT_NE(test::read_text(file).find("\nIcon=" + icon + "\n"), std::string::npos) << test::read_text(file);
  }
}

// desktop-file-validate (desktop-file-utils) finds nothing to say about an entry,
// whatever the game's name and folder hold.
TEST(ShellLink, EntriesPassTheDesktopFileValidator) {
  test::TempHome home;
  const fs::path target = home.root() / "Spiel \"100%\" $x" / "back\\slash.bin";
  test::write_text(target, "x");
  test::write_text(target.parent_path() / "icon.png", "image");
  int index = 0;
  // The names cover non-ASCII text, the characters ; and =, a newline and a tab.
  for (const char* name : {"My Game", "星之旅途 2", "A; B=C\nD", "Tab\there"}) {
    const fs::path file = home.root() / ("entry" + std::to_string(index++) + ".desktop");
    ASSERT_TRUE(write_shell_link(ShellLink{target, target.parent_path().string(), "", name}, file).ok());
    const fs::path report = home.root() / "report.txt";
    // The validator must exit with 0 and print nothing on stdout or stderr, so warnings fail the
    // test as well as errors.
    const std::string command = "desktop-file-validate '" + file.string() + "' > '" + report.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << name << "\n" << test::read_text(report);
    EXPECT_EQ(test::read_text(report), "") << name << "\n" << test::read_text(file);
  }
}

TEST(Shortcuts, NameThatWouldMakeAHiddenOrEmptyFileNameGivesWay) {
  struct Case {
    const char* name;
    const char* id;
    const char* shortcut;
  };
  // An empty name or "." falls back to the id, ".." gives Game when the id is "!", a leading dot
  // is dropped so ".hack" gives hack, and "?" is kept as it is.
  for (const Case c : {Case{"", "10001", "10001"}, Case{".", "10001", "10001"}, Case{"..", "!", "Game"},
                       Case{".hack", "1", "hack"}, Case{"My Game", "1", "My Game"}, Case{"?", "1", "?"}}) {
    EXPECT_EQ(installer::shortcut_name(c.name, c.id), c.shortcut) << c.name;
  }
}

}  // namespace
}  // namespace launcher::platform
