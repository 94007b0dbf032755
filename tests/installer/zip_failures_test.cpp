// Entries that cannot be read fail with a clear text and never crash or hang: checksum
// mismatches, damaged data of every method, truncated data, wrong sizes, encryption,
// unsupported methods, and a sink that gives up.
#include <gtest/gtest.h>

#include "zip_test_support.h"

namespace launcher::zip::testing {
namespace {

namespace fs = std::filesystem;

// True when part occurs anywhere in text.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Prefixes an open failure with "open: " and refuses archives that do not hold exactly one entry,
// so each fixture's single entry is the one read.
util::Result<std::string> read_only_entry(const fs::path& path) {
  auto archive = Archive::open(path);
  if (!archive) return util::fail("open: " + archive.error());
  if ((*archive)->entry_count() != 1) return util::fail("expected one entry");
  return read_entry(**archive, 0);
}

// Hand-built archives that open, each with an entry after a whole one that
// cannot be read: the read fails with the reason, naming the entry where it is
// the entry's fault, and the whole entry stays readable.
TEST(ZipFailures, BrokenEntriesFailWithTheirReason) {
  TempDir temp;
  // The broken entry after a whole one.
  const auto after_whole = [](const RawEntry& broken) {
    // The whole entry is index 0 and the broken one index 1, so reading index 0 afterwards shows
    // that one bad entry leaves the others readable.
    return assemble_zip({stored_entry("fine.txt", "fine"), broken});
  };
  RawEntry wrong_crc = stored_entry("a.txt", "some content");
  // Only the lowest bit of the stored CRC changes; the data is intact, so the checksum alone
  // fails.
  wrong_crc.crc32 ^= 1;
  std::string bad_local_header = after_whole(stored_entry("a.txt", "alpha"));
  // Searching from position 1 skips fine.txt's local header at offset 0 and spoils a.txt's
  // signature; the central directory stays intact, so the archive still opens.
  bad_local_header[bad_local_header.find("PK\x03\x04", 1)] = 'X';
  std::string data_past_end = after_whole(stored_entry("s.txt", "short"));
  // rfind finds the last central record, which is s.txt's; offsets 20 and 22 are the low bytes of
  // the two halves of its 32-bit compressed size.
  const std::size_t record = data_past_end.rfind("PK\x01\x02");
  data_past_end[record + 20] = '\x7f';  // compressed size 127 + ...
  data_past_end[record + 22] = '\x7f';  // ... + about 8 MiB
  RawEntry implode = stored_entry("old.dat", "whatever");
  // The expected texts show a known number named (6, Implode) and an unknown one shown as "method
  // 77".
  implode.method = 6;
  RawEntry unknown = stored_entry("new.dat", "whatever");
  unknown.method = 77;
  struct Case {
    const char* label;
    std::string bytes;
    const char* error;
  };
  const std::vector<Case> cases{
      {"wrong checksum", after_whole(wrong_crc), "Invalid checksum"},
      {"bad local header", bad_local_header, "Invalid Zip archive: invalid local header of 'a.txt'"},
      // Caught before any decoding.
      {"data past the end of the file", data_past_end,
       "Invalid Zip archive: data of 's.txt' runs past the end of the file"},
      {"Implode", after_whole(implode),
       "Entry 'old.dat' uses the compression method 6 (Implode), which is not supported"},
      {"an unknown method", after_whole(unknown),
       "Entry 'new.dat' uses the compression method 77 (method 77), which is not supported"},
  };
  for (const Case& c : cases) {
    write_file(temp / "broken.zip", c.bytes);
    auto archive = Archive::open(temp / "broken.zip");
    // Every fault here is one that opening lets through, so each case must open and fail only when
    // the entry is read.
    ASSERT_TRUE(archive.ok()) << c.label << ": " << archive.error();
    auto result = read_entry(**archive, 1);
    ASSERT_FALSE(result.ok()) << c.label;
    EXPECT_EQ(result.error(), c.error) << c.label;
    const auto whole = read_entry(**archive, 0);
    EXPECT_TRUE(whole.ok() && *whole == "fine") << c.label;
  }
}

// A flipped byte inside stored data that zip wrote is found by the CRC alone.
TEST(ZipFailures, ChecksumMismatchIsInvalidChecksum) {
  TempDir temp;
  write_file(temp / "src/file.bin", make_content(50000, 1));
  ASSERT_EQ(run("cd " + shell_quote(temp / "src") + " && zip -q -Z store ../s.zip file.bin"), 0);
  std::string bytes = read_file(temp / "s.zip");
  // 30 is the fixed local header size and 8 the length of "file.bin"; a local extra field that zip
  // adds only moves the point further into the data.
  bytes[30 + 8 + 20000] ^= 0x40;  // inside the data, past the local header and name
  // The data is stored, so no decoder sees it and only the CRC check can notice the flipped bit.
  write_file(temp / "s.zip", bytes);
  auto result = read_only_entry(temp / "s.zip");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Invalid checksum");
}

// Damage in the middle of the compressed data of each method: the decoder reports it
// (naming the entry and the method) or the CRC catches it.
TEST(ZipFailures, DamagedDataOfEveryMethodFailsCleanly) {
  TempDir temp;
  const std::string content = make_content(300000, 9);
  write_file(temp / "src/payload.bin", content);
  write_file(temp / "payload.bin", content);
  const std::string in_src = "cd " + shell_quote(temp / "src") + " && ";
  struct Case {
    const char* label;
    std::string command;
  };
  const std::vector<Case> cases{
      {"Deflate", in_src + "zip -q -Z deflate ../out.zip payload.bin"},
      {"BZIP2", in_src + "zip -q -Z bzip2 ../out.zip payload.bin"},
      {"Deflate64", in_src + "7zz a -tzip -mm=Deflate64 ../out.zip payload.bin >/dev/null"},
      {"LZMA", in_src + "7zz a -tzip -mm=LZMA ../out.zip payload.bin >/dev/null"},
      {"XZ", in_src + "7zz a -tzip -mm=XZ ../out.zip payload.bin >/dev/null"},
  };
  for (const Case& c : cases) {
    fs::remove(temp / "out.zip");
    ASSERT_EQ(run(c.command), 0) << c.label;
    const std::string original = read_file(temp / "out.zip");
    auto archive = Archive::open(temp / "out.zip");
    ASSERT_TRUE(archive.ok());
    const Entry entry = (*archive)->entry(0);
    // 64 bytes of margin cover a local extra field; the damage points are then placed from the
    // central directory's compressed size.
    const std::size_t data_start = 30 + entry.name.size() + 64;  // past any local extra field
    for (const std::size_t at : {data_start, data_start + 100, data_start + entry.compressed_size / 2,
                                 data_start + entry.compressed_size - 80}) {
      std::string bytes = original;
      // Each key from 0x5A to 0x69 is non-zero, so all 16 bytes change.
      for (std::size_t i = 0; i < 16; ++i) bytes[at + i] = static_cast<char>(bytes[at + i] ^ (0x5A + i));
      write_file(temp / "bad.zip", bytes);
      auto result = read_only_entry(temp / "bad.zip");
      ASSERT_FALSE(result.ok()) << c.label << " damaged at " << at;
      // Damaged data that still decodes gives wrong bytes, which the CRC then catches, so either
      // error is accepted.
      EXPECT_TRUE(result.error() == "Invalid checksum" ||
                  contains(result.error(), "Damaged data in entry 'payload.bin' (" + std::string(c.label) + ")"))
          << c.label << ": " << result.error();
    }
  }
}

TEST(ZipFailures, DamagedZstandardDataFails) {
  TempDir temp;
  const std::string content = make_content(200000, 4);
  write_file(temp / "plain", content);
  ASSERT_EQ(run("zstd -q -c " + shell_quote(temp / "plain") + " > " + shell_quote(temp / "plain.zst")), 0);
  RawEntry entry;
  entry.name = "z.bin";
  // The entry is built by hand with the CRC and size of the plain content, so only the compressed
  // data is wrong.
  entry.method = 93;
  entry.data = read_file(temp / "plain.zst");
  entry.crc32 = crc32_of(content);
  entry.uncompressed_size = content.size();
  // Damage at the start of the frame, 20 bytes in and in the middle of the compressed data.
  for (std::size_t at : {std::size_t{0}, std::size_t{20}, entry.data.size() / 2}) {
    RawEntry damaged = entry;
    for (std::size_t i = 0; i < 8; ++i) damaged.data[at + i] = static_cast<char>(damaged.data[at + i] ^ 0xA5);
    write_file(temp / "z.zip", assemble_zip({damaged}));
    auto result = read_only_entry(temp / "z.zip");
    ASSERT_FALSE(result.ok()) << at;
    EXPECT_TRUE(result.error() == "Invalid checksum" || contains(result.error(), "'z.bin' (Zstandard)"))
        << result.error();
  }
}

// The central directory records fewer compressed bytes than the stream needs, or sizes
// that disagree with the data.
TEST(ZipFailures, TruncatedDataAndWrongSizesAreReported) {
  TempDir temp;
  const std::string content = make_content(100000, 2);
  write_file(temp / "plain", content);
  struct Compressor {
    std::uint16_t method;
    std::string command;
    const char* name;
  };
  // compressobj with wbits -15 writes raw Deflate without the zlib header and trailer, the form a
  // ZIP entry of method 8 holds.
  const std::vector<Compressor> compressors{
      // Raw Deflate: small enough for the whole-buffer decoder, whose refusals
      // must read like zlib's.
      {8,
       "python3 -c 'import sys, zlib; c = zlib.compressobj(6, zlib.DEFLATED, -15); "
       "sys.stdout.buffer.write(c.compress(open(sys.argv[1], \"rb\").read()) + c.flush())'",
       "Deflate"},
      {93, "zstd -q -c", "Zstandard"},
      {95, "xz -q -c", "XZ"},
  };
  for (const Compressor& compressor : compressors) {
    ASSERT_EQ(run(compressor.command + " " + shell_quote(temp / "plain") + " > " + shell_quote(temp / "packed")), 0);
    RawEntry entry;
    entry.name = "e.bin";
    entry.method = compressor.method;
    entry.data = read_file(temp / "packed");
    entry.crc32 = crc32_of(content);
    entry.uncompressed_size = content.size();

    RawEntry cut = entry;
    // Two thirds of the compressed bytes are kept, so the decoder runs out of input before the
    // stream ends.
    cut.data.resize(cut.data.size() * 2 / 3);
    write_file(temp / "t.zip", assemble_zip({cut}));
    auto result = read_only_entry(temp / "t.zip");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(),
              std::string("Damaged data in entry 'e.bin' (") + compressor.name + "): compressed data ends too early");

    RawEntry too_short = entry;
    // One byte less than the content: decoding yields more than the declared size.
    too_short.uncompressed_size -= 1;
    write_file(temp / "t.zip", assemble_zip({too_short}));
    result = read_only_entry(temp / "t.zip");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(contains(result.error(), "more data than the entry's declared size")) << result.error();

    RawEntry too_long = entry;
    // One byte more: the stream ends before the declared size is reached.
    too_long.uncompressed_size += 1;
    write_file(temp / "t.zip", assemble_zip({too_long}));
    result = read_only_entry(temp / "t.zip");
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(contains(result.error(), "data ends before the entry's declared size")) << result.error();
  }
}

TEST(ZipFailures, EncryptedEntriesNameTheEntryAndMethod) {
  TempDir temp;
  write_file(temp / "src/secret.txt", make_content(5000, 8));
  const std::string in_src = "cd " + shell_quote(temp / "src") + " && ";
  ASSERT_EQ(run(in_src + "zip -q -P password ../zipcrypto.zip secret.txt"), 0);
  ASSERT_EQ(run(in_src + "7zz a -tzip -ppassword -mem=AES256 ../aes.zip secret.txt >/dev/null"), 0);

  auto result = read_only_entry(temp / "zipcrypto.zip");
  ASSERT_FALSE(result.ok());
  // An entry encrypted by zip -P is reported with its compression method, while the AES entry
  // written by 7zz is reported as AES encryption.
  EXPECT_EQ(result.error(), "Entry 'secret.txt' is encrypted (Deflate); encrypted entries are not supported");
  result = read_only_entry(temp / "aes.zip");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Entry 'secret.txt' is encrypted (AES encryption); encrypted entries are not supported");
}

TEST(ZipFailures, SinkFailureEndsTheReadWithItsOwnText) {
  TempDir temp;
  write_file(temp / "src/big.bin", make_content(2000000, 6));
  ASSERT_EQ(run("cd " + shell_quote(temp / "src") + " && zip -q ../big.zip big.bin"), 0);
  auto archive = Archive::open(temp / "big.zip");
  ASSERT_TRUE(archive.ok());
  int calls = 0;
  // The sink fails on its first piece; the read must stop there and return the sink's text
  // unchanged.
  util::Status status = (*archive)->read_entry(0, [&calls](std::span<const std::byte>) -> util::Status {
    ++calls;
    return util::fail("No space left on device");
  });
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "No space left on device");
  // A single call shows that no further piece is delivered after the sink fails.
  EXPECT_EQ(calls, 1);
}

// Output arrives in bounded pieces whatever the entry's size.
TEST(ZipFailures, OutputArrivesInBoundedPieces) {
  TempDir temp;
  // 20 MiB of a single byte compresses to very little, so a small input expands a great deal, yet
  // each piece must stay within 256 KiB.
  write_file(temp / "src/run.bin", std::string(20 * 1024 * 1024, 'r'));
  ASSERT_EQ(run("cd " + shell_quote(temp / "src") + " && zip -q ../run.zip run.bin"), 0);
  auto archive = Archive::open(temp / "run.zip");
  ASSERT_TRUE(archive.ok());
  std::size_t largest = 0;
  std::uint64_t total = 0;
  util::Status status = (*archive)->read_entry(0, [&](std::span<const std::byte> piece) -> util::Status {
    largest = std::max(largest, piece.size());
    total += piece.size();
    return util::ok_status();
  });
  ASSERT_TRUE(status.ok()) << status.error();
  // The total shows that every byte arrived, not only that the pieces stayed small.
  EXPECT_EQ(total, 20u * 1024 * 1024);
  EXPECT_LE(largest, 256u * 1024);
}

}  // namespace
}  // namespace launcher::zip::testing
