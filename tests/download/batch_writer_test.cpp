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

// Writers hand their buffers on to later ones (a download starts one per chunk):
// a later writer's batches carry its own bytes only, however much an earlier
// writer put in the same buffers.
TEST(BatchWriter, ALaterWriterOnAnEarlierWritersBuffersWritesOnlyItsOwnBytes) {
  testing::TempDir dir;
  const auto path = dir / "game.zip";
  { std::ofstream(path, std::ios::binary) << std::string(8192, '.'); }
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int round = 0; round < 2; ++round) {
    BatchWriter writer;
    EXPECT_TRUE(writer.batch().empty());
    const std::size_t size = round == 0 ? 4000 : 10;  // the second round's batches are much shorter
    std::string expected;
    for (int i = 0; i < 6; ++i) {
      const std::string bytes(size, static_cast<char>('a' + round * 6 + i));
      writer.batch().assign(bytes.begin(), bytes.end());
      ASSERT_EQ(writer.start(fd, 4096 * round + expected.size()).error, 0);
      expected += bytes;
      if (round == 0) break;  // one long batch, then its buffers are handed on
    }
    ASSERT_EQ(writer.finish().error, 0);
    EXPECT_EQ(writer.hex_digest(), testing::sha256_hex(expected));
  }
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content.substr(0, 4000), std::string(4000, 'a'));
  EXPECT_EQ(content.substr(4000, 96), std::string(96, '.'));
  std::string second;
  for (int i = 0; i < 6; ++i) second += std::string(10, static_cast<char>('g' + i));
  EXPECT_EQ(content.substr(4096, 60), second);
  EXPECT_EQ(content.substr(4156), std::string(8192 - 4156, '.'));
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
