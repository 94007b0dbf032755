// Replacing a file whole through a temporary file beside it.

#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "installer_test_support.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;

// A process killed while it wrote leaves its temporary file behind, named after
// its process id; a later process that gets the same id (as a sandbox's first
// process always does) passes over such names instead of failing the write.
TEST(AtomicFile, TemporaryFilesLeftByAnEarlierProcessOfTheSameIdArePassedOver) {
  test::TempHome home;
  const fs::path file = home.root() / "registry.json";
  const std::string stem = file.string() + ".tmp-" + std::to_string(::getpid()) + "-";
  for (int i = 0; i < 50; ++i) test::write_text(stem + std::to_string(i), "left by a kill");

  ASSERT_TRUE(write_file_atomically(file, "whole", 0600).ok());
  EXPECT_EQ(test::read_text(file), "whole");
  EXPECT_EQ(test::read_text(stem + "0"), "left by a kill");  // never written into
}

}  // namespace
}  // namespace launcher::platform
