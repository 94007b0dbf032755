// The folder lock: one holder at a time, released with its holder, never kept
// by a program started while it is held.

#include "platform/folder_lock.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

// try_take reports a system failure through ok(), and returns an empty optional when the lock is
// already held. Being held is therefore not an error. Both takes run in this one process, and
// resetting the first lets the third succeed.
TEST(FolderLock, OneHolderAtATimeUntilItEnds) {
  launcher::testing::TempDir dir;
  auto first = FolderLock::try_take(dir.path());
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(first->has_value());

  auto second = FolderLock::try_take(dir.path());
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_FALSE(second->has_value());

  first->reset();
  auto third = FolderLock::try_take(dir.path());
  ASSERT_TRUE(third.ok()) << third.error();
  EXPECT_TRUE(third->has_value());
}

// The lock is released while the spawned sleep is still running. A new take can succeed only if
// the child did not inherit a hold on the lock.
TEST(FolderLock, AProgramStartedWhileItIsHeldDoesNotKeepIt) {
  launcher::testing::TempDir dir;
  auto held = FolderLock::try_take(dir.path());
  ASSERT_TRUE(held.ok() && held->has_value());

  pid_t child = 0;
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "30";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  held->reset();

  // The child is killed and reaped before the assertions, so a failing ASSERT cannot return and
  // leave it running.
  auto again = FolderLock::try_take(dir.path());
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_TRUE(again->has_value());
}

TEST(FolderLock, AMissingFolderFailsWithTheSystemMessage) {
  launcher::testing::TempDir dir;
  auto missing = FolderLock::try_take(dir / "missing");
  ASSERT_FALSE(missing.ok());
  // The message is the system's error text followed by " (os error N)".
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace launcher::platform
