// Starting a program detached, and the process list.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "installer_test_support.h"
#include "platform/processes.h"
#include "process_test_support.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

std::optional<ProcessEntry> find_process(const std::string& name) {
  for (const auto& p : list_processes())
    if (p.name == name) return p;
  return std::nullopt;
}

TEST(Processes, StartDetachedRunsInItsOwnSessionWithOurHandlesAndLeavesNoChild) {
  test::TempHome home;
  const std::string name = test::unique_name("vglgame");
  const fs::path folder = home.root() / "game";
  test::copy_file(test::fake_game_binary(), folder / name);

  ASSERT_TRUE(start_detached(folder / name, folder).ok());
  // The launcher has no child left to wait for: the game belongs to init.
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);

  ASSERT_TRUE(test::wait_until([&] { return fs::exists(folder / "launched.txt"); }));
  auto game = find_process(name);
  ASSERT_TRUE(game);
  EXPECT_NE(::getsid(static_cast<pid_t>(game->pid)), ::getsid(0));
  const std::string launched = test::read_text(folder / "launched.txt");
  EXPECT_NE(launched.find("\n" + folder.string() + "\n" + fs::read_symlink("/proc/self/fd/1").string() + "\n"),
            std::string::npos)
      << launched;

  EXPECT_TRUE(request_termination(*game));
  EXPECT_TRUE(test::wait_until([&] { return !find_process(name); }));
}

// The game gets the standard handles and nothing else: a descriptor the launcher
// holds open (a socket, a log file) must not stay open for the game's lifetime.
TEST(Processes, StartDetachedPassesNoOtherDescriptors) {
  test::TempHome home;
  const std::string name = test::unique_name("vglgame");
  const fs::path folder = home.root() / "game";
  test::copy_file(test::fake_game_binary(), folder / name);
  const int held = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(held, 3);

  auto started = start_detached(folder / name, folder);
  ::close(held);
  ASSERT_TRUE(started.ok()) << started.error();
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(folder / "launched.txt"); }));
  const std::string launched = test::read_text(folder / "launched.txt");
  EXPECT_TRUE(launched.ends_with("\n\n")) << launched;  // the list of other descriptors is empty
  if (auto game = find_process(name)) kill_process(*game);
}

// A relative program path names the file as the launcher sees it, not relative
// to the working folder the game is started in.
TEST(Processes, StartDetachedResolvesARelativeProgramBeforeChangingFolder) {
  test::TempHome home;
  const std::string name = test::unique_name("vglgame");
  test::copy_file(test::fake_game_binary(), home.root() / "games" / "bin" / name);
  const fs::path previous = fs::current_path();
  fs::current_path(home.root());
  auto started = start_detached(fs::path("games") / "bin" / name, fs::path("games") / "bin");
  fs::current_path(previous);
  ASSERT_TRUE(started.ok()) << started.error();
  const fs::path marker = home.root() / "games" / "bin" / "launched.txt";
  ASSERT_TRUE(test::wait_until([&] { return fs::exists(marker); }));
  EXPECT_NE(test::read_text(marker).find("\n" + (home.root() / "games" / "bin").string() + "\n"), std::string::npos);
  if (auto game = find_process(name)) kill_process(*game);
}

TEST(Processes, StartFailuresCarryTheSystemsMessage) {
  test::TempHome home;
  const fs::path program = home.root() / "game.bin";
  test::copy_file(test::fake_game_binary(), program);
  auto no_folder = start_detached(program, home.root() / "missing");
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "No such file or directory (os error 2)");
  auto no_program = start_detached(home.root() / "none.bin", home.root());
  ASSERT_FALSE(no_program.ok());
  EXPECT_EQ(no_program.error(), "No such file or directory (os error 2)");
}

// A program or folder holding a NUL names no file: cut at the NUL, it would
// start another program (or in another folder) than the one asked for.
TEST(Processes, StartRefusesAPathHoldingANul) {
  test::TempHome home;
  const fs::path program = home.root() / "game.bin";
  test::copy_file(test::fake_game_binary(), program);
  const std::string nul(1, '\0');
  for (const auto& [path, folder] : {std::pair{fs::path(program.string() + nul + "x"), home.root()},
                                     std::pair{program, fs::path(home.root().string() + nul + "x")}}) {
    auto started = start_detached(path, folder);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), "Invalid argument (os error 22)");
  }
  EXPECT_FALSE(
      test::wait_until([&] { return fs::exists(home.root() / "launched.txt"); }, std::chrono::milliseconds(300)));
}

TEST(Processes, ListNamesOurOwnProcessByItsImage) {
  const std::string own = fs::read_symlink("/proc/self/exe").filename().string();
  EXPECT_TRUE(find_process(own));
}

std::optional<ProcessEntry> find_pid(long pid) {
  for (auto& p : list_processes())
    if (p.pid == pid) return p;
  return std::nullopt;
}

// The list gives each process's parent, user, image and, for a script run by
// its interpreter, the script: its full path, taken in the process's working
// folder (reached here through a link) with links resolved. A program that
// merely names a file has no script.
TEST(Processes, ListGivesParentUserImageAndTheScriptAnInterpreterRuns) {
  test::TempHome home;
  const fs::path real = home.root() / "real";
  test::write_text(real / "run.sh", "#!/bin/sh\nwhile :; do sleep 0.1; done\n");
  test::write_text(real / "notes.txt", "notes\n");
  fs::create_directory_symlink(real, home.root() / "link");
  test::ChildProgram script("/bin/sh", {"run.sh"}, std::nullopt, home.root() / "link");
  test::ChildProgram pager("/usr/bin/tail", {"-f", "notes.txt"}, std::nullopt, home.root() / "link");

  std::optional<ProcessEntry> script_entry;
  std::optional<ProcessEntry> pager_entry;
  ASSERT_TRUE(test::wait_until([&] {
    script_entry = find_pid(script.pid());
    pager_entry = find_pid(pager.pid());
    return script_entry && script_entry->start_name == "run.sh" && pager_entry && pager_entry->name == "tail";
  }));
  EXPECT_EQ(script_entry->parent_pid, ::getpid());
  EXPECT_TRUE(script_entry->current_user);
  EXPECT_EQ(script_entry->image_path, fs::canonical("/bin/sh"));
  EXPECT_EQ(script_entry->script_path, fs::canonical(real / "run.sh"));
  EXPECT_EQ(pager_entry->image_path, fs::canonical("/usr/bin/tail"));
  EXPECT_EQ(pager_entry->script_path, fs::path());
}

// An entry names one process: once it has ended, a later process given the
// same id is never signalled through it.
TEST(Processes, SignalsReachOnlyTheProcessTheEntryNames) {
  test::TempHome home;
  const std::string name = test::unique_name("vglgame");
  test::copy_file(test::fake_game_binary(), home.root() / name);
  test::ChildProgram game(home.root() / name);
  std::optional<ProcessEntry> entry;
  ASSERT_TRUE(test::wait_until([&] { return (entry = find_pid(game.pid())) && entry->name == name; }));

  ProcessEntry earlier = *entry;  // the same id, another start: an ended process
  earlier.start_time -= 1;
  EXPECT_FALSE(kill_process(earlier));
  EXPECT_FALSE(request_termination(earlier));
  EXPECT_TRUE(game.running());
  EXPECT_TRUE(kill_process(*entry));
  EXPECT_TRUE(test::wait_until([&] { return !game.running(); }));
}

// Naming processes reads a script's first line from a file named on the command
// line; a pipe named there is never opened, so a program that waits to write to
// it (tee here) is neither released nor left writing into a pipe nobody reads.
TEST(Processes, ListingNeverOpensAPipeNamedOnACommandLine) {
  test::TempHome home;
  const fs::path fifo = home.root() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const int null_fd = ::open("/dev/null", O_RDONLY);
    ::dup2(null_fd, 0);
    ::execlp("tee", "tee", fifo.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // tee then waits in its open of the pipe for a reader; the process list is
  // taken again and again meanwhile.
  ASSERT_TRUE(test::wait_until([&] {
    for (const auto& p : list_processes())
      if (p.pid == writer && p.name == "tee") return true;
    return false;
  }));
  int status = 0;
  const bool released = test::wait_until(
      [&] {
        (void)list_processes();
        return ::waitpid(writer, &status, WNOHANG) == writer;
      },
      std::chrono::milliseconds(500));
  if (!released) {
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets tee go
    ::waitpid(writer, &status, 0);
    ::close(reader);
  }
  EXPECT_FALSE(released);
}

}  // namespace
}  // namespace launcher::platform
