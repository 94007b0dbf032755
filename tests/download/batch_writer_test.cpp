#include "download/batch_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "support/package_server.h"
#include "support/temp_dir.h"

namespace launcher::download {
namespace {

// Many batches, more than may be in flight at once, each written at its own
// place, counted once and hashed in the order of the writes.
TEST(BatchWriter, EveryBatchLandsAtItsOffsetCountsOnceAndIsHashedInOrder) {
  testing::TempDir dir;
  const auto path = dir / "game.zip";
  { std::ofstream(path, std::ios::binary) << std::string(4096, '.'); }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);

  std::string expected;
  std::uint64_t counted = 0;
  {
    BatchWriter writer;
    for (int i = 0; i < 20; ++i) {
      const std::string bytes(100 + i, static_cast<char>('a' + i));
      const std::uint64_t offset = expected.size();
      writer.batch().assign(bytes.begin(), bytes.end());
      BatchWriter::Outcome earlier = writer.start(fd, offset);
      ASSERT_EQ(earlier.error, 0);
      counted += earlier.written;
      expected += bytes;
      EXPECT_EQ(counted + writer.in_flight(), expected.size());
    }
    BatchWriter::Outcome rest = writer.finish();
    ASSERT_EQ(rest.error, 0);
    counted += rest.written;
    EXPECT_EQ(writer.in_flight(), 0u);
    EXPECT_EQ(writer.hex_digest(), testing::sha256_hex(expected));
  }
  ::close(fd);
  EXPECT_EQ(counted, expected.size());

  std::ifstream in(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.substr(0, expected.size()), expected);
  EXPECT_EQ(content.substr(expected.size()), std::string(4096 - expected.size(), '.'));
}

TEST(BatchWriter, AFailedWriteGivesItsErrorAndCountsNothing) {
  testing::TempDir dir;
  const auto path = dir / "game.zip";
  { std::ofstream(path, std::ios::binary) << "x"; }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // not writable
  ASSERT_GE(fd, 0);
  BatchWriter writer;
  writer.batch().assign(10, 'a');
  EXPECT_EQ(writer.start(fd, 0).error, 0);  // the failure shows when the write is collected
  BatchWriter::Outcome outcome = writer.finish();
  EXPECT_EQ(outcome.error, EBADF);
  EXPECT_EQ(outcome.written, 0u);
  EXPECT_EQ(writer.in_flight(), 0u);
  ::close(fd);
}

}  // namespace
}  // namespace launcher::download
