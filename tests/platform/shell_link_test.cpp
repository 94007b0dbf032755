// Shortcuts as desktop entries.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "installer/shortcuts.h"
#include "installer_test_support.h"
#include "platform/shell_link.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

TEST(ShellLink, DesktopEntryQuotesTheTargetAndIsExecutable) {
  test::TempHome home;
  const fs::path target = home.root() / "My $Game \"100%\"" / "back\\slash`s.bin";
  test::write_text(target, "x");
  const ShellLink link{target, "/work\\folder", "/icon.png", "My Game\nSecond line"};
  const fs::path file = home.root() / "x.desktop";
  ASSERT_TRUE(write_shell_link(link, file).ok());
  const std::string expected_exec =
      "Exec=\"" + home.root().string() + "/My \\\\$Game \\\\\"100%%\\\\\"/back\\\\\\\\slash\\\\`s.bin\"\n";
  EXPECT_EQ(test::read_text(file), "[Desktop Entry]\n"
                                   "Type=Application\n"
                                   "Name=My Game\\nSecond line\n" +
                                       expected_exec +
                                       "Path=/work\\\\folder\n"
                                       "Icon=/icon.png\n"
                                       "Terminal=false\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST(ShellLink, MissingTargetFailsWithTheFileSystemsMessage) {
  test::TempHome home;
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
  for (const fs::path& file : {home.desktop() / "My Game.desktop", home.applications() / "My Game.desktop"}) {
    const std::string entry = test::read_text(file);
    EXPECT_NE(entry.find("Name=My Game\n"), std::string::npos) << file;
    EXPECT_NE(entry.find("Path=" + exe.parent_path().string() + "\n"), std::string::npos);
    EXPECT_NE(entry.find("Icon=" + exe.string() + "\n"), std::string::npos);
  }
  // A name is a file name, never a path: a separator fails, even where the
  // folder it would lead into exists, and nothing is written there.
  fs::create_directories(home.root() / ".config" / "autostart");
  for (const char* name : {"A/B", "../.config/autostart/evil", "..\\evil", "..\\..\\x"}) {
    auto made = installer::create_desktop_shortcut(exe, name);
    ASSERT_FALSE(made.ok()) << name;
    EXPECT_EQ(made.error().rfind("快捷方式名称无效: ", 0), 0u) << made.error();
  }
  EXPECT_TRUE(fs::is_empty(home.root() / ".config" / "autostart"));
  EXPECT_FALSE(installer::create_start_menu_shortcut(exe, "../evil").ok());
  // Replacing an existing shortcut works.
  EXPECT_TRUE(installer::create_desktop_shortcut(exe, "My Game").ok());
}

}  // namespace
}  // namespace launcher::platform
