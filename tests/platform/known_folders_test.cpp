/*
 * Tests how the user's base folders and Desktop are resolved on Linux. Every test runs under a
 * TempHome, which points HOME and the XDG variables into a scratch tree, and ScopedEnv overrides
 * single variables for its own scope. local_app_data and roaming_app_data follow XDG_DATA_HOME and
 * XDG_CONFIG_HOME only when those hold absolute paths, and otherwise fall back below home. desktop
 * reads XDG_DESKTOP_DIR from user-dirs.dirs in the config home; each case below checks which forms
 * of that line it accepts, with home/Desktop as the fallback.
 */
#include "platform/known_folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using launcher::testing::ScopedEnv;
using launcher::testing::TempHome;

TEST(KnownFolders, BaseDirectoriesFollowXdgVariablesWhenAbsolute) {
  TempHome home;
  EXPECT_EQ(local_app_data(), home.path() / ".local/share");
  EXPECT_EQ(roaming_app_data(), home.path() / ".config");

  ScopedEnv data("XDG_DATA_HOME", "/srv/data");
  ScopedEnv config("XDG_CONFIG_HOME", "/srv/config");
  EXPECT_EQ(local_app_data(), fs::path("/srv/data"));
  EXPECT_EQ(roaming_app_data(), fs::path("/srv/config"));

  // A relative value and an empty one are both passed over, so the defaults below home come back
  // even though both variables are set.
  ScopedEnv relative_data("XDG_DATA_HOME", "data");
  ScopedEnv empty_config("XDG_CONFIG_HOME", "");
  EXPECT_EQ(local_app_data(), home.path() / ".local/share");
  EXPECT_EQ(roaming_app_data(), home.path() / ".config");
}

TEST(KnownFolders, WithoutHomeTheAccountsHomeFolderIsUsed) {
  TempHome home;
  // With HOME unset the result depends on the account, so only its shape is checked: an absolute
  // path whose last component is share.
  ScopedEnv no_home("HOME", std::nullopt);
  auto data = local_app_data();
  ASSERT_TRUE(data.has_value());
  EXPECT_TRUE(data->is_absolute());
  EXPECT_EQ(data->filename(), "share");
}

TEST(KnownFolders, DesktopComesFromUserDirsFile) {
  struct Case {
    const char* file;     // content of user-dirs.dirs; nullptr: no file
    const char* desktop;  // expected, below home when relative
  };
  const Case cases[] = {
      {nullptr, "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "Schreibtisch"},
      {"# comment\n  XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\nXDG_DESKTOP_DIR = \"$HOME/My Desk\"\n", "My Desk"},
      {"XDG_DESKTOP_DIR=\"/mnt/desk\"\n", "/mnt/desk"},
      {"XDG_DESKTOP_DIR=\"$HOME/\"\n", ""},
      {"XDG_DESKTOP_DIR=\"$HOME/a\\\"b\"\n", "a\"b"},
      {"XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", "second"},
      // Forms that xdg-user-dirs does not write are ignored.
      {"XDG_DESKTOP_DIR=\"relative/desk\"\n", "Desktop"},
      {"XDG_DESKTOP_DIR=$HOME/unquoted\n", "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOMEdesk\"\n", "Desktop"},
      {"XDG_DESKTOP_DIR=\"$HOME/unterminated\n", "Desktop"},
      {"#XDG_DESKTOP_DIR=\"$HOME/commented\"\n", "Desktop"},
  };
  for (const Case& c : cases) {
    TempHome home;
    if (c.file != nullptr) {
      fs::create_directories(home.config_home());
      std::ofstream(home.config_home() / "user-dirs.dirs") << c.file;
    }
    // A relative expectation is joined to home, and an empty one means home itself: "$HOME/" with
    // nothing after it yields the home folder.
    fs::path expected = fs::path(c.desktop).is_absolute() ? fs::path(c.desktop)
                        : std::string(c.desktop).empty()  ? home.path()
                                                          : home.path() / c.desktop;
    EXPECT_EQ(desktop(), expected) << (c.file ? c.file : "(no file)");
  }
}

TEST(KnownFolders, UserDirsFileIsReadFromTheConfigHome) {
  TempHome home;
  fs::path config = home.path() / "elsewhere";
  fs::create_directories(config);
  std::ofstream(config / "user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n";
  ScopedEnv config_home("XDG_CONFIG_HOME", config.string());
  EXPECT_EQ(desktop(), home.path() / "Bureau");
}

// A user-dirs.dirs that is a pipe is never opened: the Desktop is the default
// one at once, instead of a wait for a writer.
TEST(KnownFolders, UserDirsFileThatIsAPipeIsPassedOver) {
  TempHome home;
  const fs::path file = home.config_home() / "user-dirs.dirs";
  fs::create_directories(home.config_home());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  // desktop runs on its own thread, so a blocking open of the fifo shows up as a 30-second timeout
  // rather than a hung test.
  auto found = std::async(std::launch::async, [] { return desktop(); });
  const bool answered = found.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // If the call did block, a non-blocking open of the write end releases it, so found.get() can
  // return and the test can finish.
  if (!answered) ::close(::open(file.c_str(), O_WRONLY | O_NONBLOCK));  // lets the read end
  EXPECT_TRUE(answered);
  EXPECT_EQ(found.get(), home.path() / "Desktop");
}

}  // namespace
}  // namespace launcher::platform
