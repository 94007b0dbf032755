/*
 * Tests volume_space_of_path, which reports the total size, free space and cluster size of the
 * volume holding a path. Only the total is compared with statvfs, because free space keeps
 * changing. A path that does not exist yet, even one below a regular file, is measured on its
 * nearest existing ancestor. System failures come back as the strerror text followed by the errno
 * number.
 */
#include "platform/volume_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstring>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace launcher::platform {
namespace {

namespace fs = std::filesystem;
using launcher::testing::TempDir;

// For example ENOENT gives "No such file or directory (os error 2)".
std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Total bytes of the volume as the system reports them (free space changes all the time).
std::uint64_t total_of(const fs::path& path) {
  struct statvfs info {};
  EXPECT_EQ(statvfs(path.c_str(), &info), 0);
  // The block count is in f_frsize units, so the product is the size in bytes.
  return static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
}

TEST(VolumeSpace, ExistingFolder) {
  TempDir dir;
  auto space = volume_space_of_path(dir.path().string());
  ASSERT_TRUE(space) << space.error();
  EXPECT_EQ(space->total_bytes, total_of(dir.path()));
  EXPECT_GT(space->total_bytes, 0u);
  EXPECT_LE(space->free_bytes, space->total_bytes);
  EXPECT_GT(space->cluster_size, 0u);
}

TEST(VolumeSpace, FolderThatDoesNotExistYetIsMeasuredOnItsNearestAncestor) {
  TempDir dir;
  for (std::string tail : {"/new", "/new/deeper/still", "/new/trailing/"}) {
    auto space = volume_space_of_path(dir.path().string() + tail);
    ASSERT_TRUE(space) << tail << ": " << space.error();
    EXPECT_EQ(space->total_bytes, total_of(dir.path())) << tail;
  }
  // Below a file: the file's folder decides.
  std::ofstream(dir.path() / "file") << "x";
  auto below_file = volume_space_of_path((dir.path() / "file" / "sub").string());
  ASSERT_TRUE(below_file) << below_file.error();
  EXPECT_EQ(below_file->total_bytes, total_of(dir.path()));
}

TEST(VolumeSpace, SystemErrorsHaveTheirText) {
  struct Case {
    std::string path;
    int error;
  };
  // An empty path fails as not found, an embedded NUL as an invalid argument, and a 5001-byte path
  // as too long.
  const Case cases[] = {
      {"", ENOENT},
      {std::string("/tmp/with\0nul", 13), EINVAL},
      {"/" + std::string(5000, 'a'), ENAMETOOLONG},
  };
  for (const Case& c : cases) {
    auto space = volume_space_of_path(c.path);
    ASSERT_FALSE(space) << c.path.size();
    EXPECT_EQ(space.error(), os_error(c.error));
  }
}

}  // namespace
}  // namespace launcher::platform
