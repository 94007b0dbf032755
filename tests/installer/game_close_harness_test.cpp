// Closing a game ends only the installed game's processes: real processes,
// driven through launcher-harness as the page would.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer_test_support.h"
#include "json/writer.h"
#include "process_test_support.h"
#include "support/harness_driver.h"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using launcher::testing::HarnessProcess;

std::string name_args(const std::string& executable) {
  json::Writer w;
  w.begin_object().key("executable").string(executable).end_object();
  return w.take();
}

std::string close_args(const std::string& executable, bool force) {
  json::Writer w;
  w.begin_object().key("executable").string(executable).key("force").boolean(force).end_object();
  return w.take();
}

std::string launch_args(const fs::path& folder, const std::string& executable) {
  json::Writer w;
  w.begin_object().key("installPath").string(folder.string()).key("executable").string(executable).end_object();
  return w.take();
}

void record_installation(const HarnessProcess& h, const fs::path& folder) {
  test::record_installation(h.data_home(), folder);
}

std::string running(HarnessProcess& h, const std::string& executable) {
  return h.call("check_game_running", name_args(executable)).value;
}

std::string closing(HarnessProcess& h, const std::string& executable, bool force) {
  auto answer = h.call("close_game", close_args(executable, force));
  EXPECT_TRUE(answer.ok) << answer.error;
  return answer.value;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void make_executable(const fs::path& file) { fs::permissions(file, fs::perms::owner_exec, fs::perm_options::add); }

// A script that marks its start in its folder and then runs for at most 5 minutes.
std::string waiting_script() {
  return "#!/bin/sh\n: > script-started.txt\ni=0\nwhile [ $i -lt 3000 ]; do sleep 0.1; i=$((i + 1)); done\n";
}

// Programs of the game's name outside its folder belong to the player: the
// player's own copy, an editor and a server whose names hold the game's, and a
// script of that name run by its interpreter. Closing the game never ends them,
// and once the game has ended a close finds nothing to end.
TEST(GameClose, EndsTheInstalledGameAndNeverAProgramOfItsNameElsewhere) {
  HarnessProcess h;
  const std::string exe = test::unique_name("vglgame");
  const fs::path game = h.home() / "games" / "MyGame";
  const fs::path elsewhere = h.home() / "somewhere";
  test::EndProcessesAtExit end{h.home()};
  test::copy_file(test::fake_game_binary(), game / "bin" / exe);
  record_installation(h, game);

  for (const std::string& name : {exe, "my-" + exe + "-editor", upper(exe) + "server"}) {
    test::copy_file(test::fake_game_binary(), elsewhere / name / name);
  }
  test::write_text(elsewhere / "script" / (exe + ".sh"), waiting_script());
  make_executable(elsewhere / "script" / (exe + ".sh"));
  std::vector<std::unique_ptr<test::ChildProgram>> players;
  for (const std::string& name : {exe, "my-" + exe + "-editor", upper(exe) + "server"}) {
    players.push_back(std::make_unique<test::ChildProgram>(elsewhere / name / name));
  }
  players.push_back(std::make_unique<test::ChildProgram>("/bin/sh", std::vector<std::string>{exe + ".sh"}, std::nullopt,
                                                         elsewhere / "script"));
  for (const std::string& name : {exe, "my-" + exe + "-editor", upper(exe) + "server"}) {
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(elsewhere / name / "launched.txt"); })) << name;
  }
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(elsewhere / "script" / "script-started.txt"); }));

  auto launched = h.call("launch_game", launch_args(game, exe));
  ASSERT_TRUE(launched.ok) << launched.error;
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(game / "bin" / "launched.txt"); }));
  EXPECT_EQ(running(h, exe), "true");

  EXPECT_EQ(closing(h, exe, false), "true");
  EXPECT_EQ(test::processes_in(game), std::vector<pid_t>{});
  for (auto& player : players) EXPECT_TRUE(player->running()) << "a program of the player's was ended";

  // The game has ended: nothing of it is left to close, while the player's
  // programs of its name still run.
  EXPECT_EQ(closing(h, exe, true), "false");
  EXPECT_EQ(closing(h, exe, false), "false");
  for (auto& player : players) EXPECT_TRUE(player->running()) << "a program of the player's was ended";
}

// A game started through a small script: the script may exec the game, start it
// and end, or stay as its parent beside a helper from outside the folder. The
// game is seen and ended in each case, helpers (its descendants) included.
TEST(GameClose, AGameStartedThroughAScriptIsFoundAndEndedWithItsChildren) {
  HarnessProcess h;
  struct Case {
    const char* name;
    std::string script;
  };
  const std::string real = test::unique_name("vglreal");
  const std::string start = test::unique_name("vglstart") + ".sh";
  const Case cases[] = {
      {"exec", "#!/bin/sh\nexec ./bin/" + real + "\n"},
      {"start and end", "#!/bin/sh\n./bin/" + real + " &\n"},
      {"parent of the game and a helper", "#!/bin/sh\nsleep 60 &\n./bin/" + real + "\nwait\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path game = h.home() / test::unique_name("MyGame");
    test::EndProcessesAtExit end{game};
    test::copy_file(test::fake_game_binary(), game / "bin" / real);
    test::write_text(game / start, c.script);
    make_executable(game / start);
    record_installation(h, game);

    auto launched = h.call("launch_game", launch_args(game, start));
    ASSERT_TRUE(launched.ok) << launched.error;
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(game / "launched.txt"); }));
    EXPECT_EQ(running(h, start), "true");
    EXPECT_EQ(closing(h, start, false), "true");
    EXPECT_EQ(test::processes_in(game), std::vector<pid_t>{});
    EXPECT_EQ(running(h, start), "false");
  }
}

// Close ends nothing when it cannot tell what the game is: without an
// installation record, with a record of a folder that is gone, or when the
// executable named is not a file of the recorded game. The running check keeps
// its name rule.
TEST(GameClose, EndsNothingWhenNoInstalledGameOfThatExecutableIsRecorded) {
  HarnessProcess h;
  const std::string exe = test::unique_name("vglgame");
  const fs::path game = h.home() / "games" / "MyGame";
  test::EndProcessesAtExit end{game};
  test::copy_file(test::fake_game_binary(), game / exe);
  ASSERT_TRUE(h.call("launch_game", launch_args(game, exe)).ok);
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(game / "launched.txt"); }));

  struct Case {
    const char* name;
    std::optional<fs::path> recorded;
    std::string executable;
  };
  const Case cases[] = {
      {"no record", std::nullopt, exe},
      {"the recorded folder is gone", h.home() / "games" / "Removed", exe},
      {"another executable", game, test::unique_name("vglother")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(h.data_home() / "VelmoraGameLauncher" / "game_info.json");
    if (c.recorded) record_installation(h, *c.recorded);
    EXPECT_EQ(closing(h, c.executable, true), "false");
    EXPECT_EQ(closing(h, c.executable, false), "false");
    EXPECT_NE(test::processes_in(game), std::vector<pid_t>{});
  }
  EXPECT_EQ(running(h, exe), "true");
}

// Only the current user's processes are the game's: the same game folder run
// by another user (as root here) is left alone.
TEST(GameClose, AnotherUsersProcessIsNeverEnded) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  HarnessProcess h;
  const std::string exe = test::unique_name("vglgame");
  const fs::path game = h.home() / "games" / "MyGame";
  test::EndProcessesAtExit end{game};
  test::copy_file(test::fake_game_binary(), game / exe);
  // The harness's folder and everything below it, up to the game, open to the other user.
  for (fs::path folder = game; folder != h.home().parent_path().parent_path(); folder = folder.parent_path()) {
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
  }
  record_installation(h, game);
  constexpr uid_t kNobody = 65534;
  test::ChildProgram other(game / exe, {}, kNobody);
  ASSERT_TRUE(test::wait_until([&] { return !test::processes_in(game).empty(); }));

  EXPECT_EQ(closing(h, exe, true), "false");
  EXPECT_TRUE(other.running());
}

// The launcher kept inside the game's folder is never taken for the game.
TEST(GameClose, TheLauncherInsideTheGameFolderIsNeverEnded) {
  test::TempHome home;
  const fs::path game = home.root() / "games" / "MyGame";
  test::copy_file(LAUNCHER_HARNESS_PATH, game / "launcher");
  const std::string exe = test::unique_name("vglgame");
  test::copy_file(test::fake_game_binary(), game / exe);
  launcher::testing::HarnessOptions options;
  options.executable = game / "launcher";
  HarnessProcess h(options);
  HarnessProcess second(options);
  test::EndProcessesAtExit end{game};
  record_installation(h, game);

  ASSERT_TRUE(h.call("launch_game", launch_args(game, exe)).ok);
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(game / "launched.txt"); }));
  EXPECT_EQ(closing(h, exe, false), "true");
  EXPECT_EQ(running(h, exe), "false");
  EXPECT_EQ(second.call("get_log_dir").ok, true) << "the other launcher was ended";
  EXPECT_EQ(h.wait_exit(), 0);
  EXPECT_EQ(second.wait_exit(), 0);
}

}  // namespace
}  // namespace launcher
