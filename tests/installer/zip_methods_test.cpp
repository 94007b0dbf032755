// Every supported method, written by the real tools that produce it, reads back to the
// original bytes; methods no tool writes are assembled from their encoders' output.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "zip_test_support.h"

namespace launcher::zip::testing {
namespace {

namespace fs = std::filesystem;

// The files every archive holds; the large one spans several read buffers and has
// repeats farther back than 32 KiB.
std::map<std::string, std::string> source_files() {
  return {
      {"data/mixed.bin", make_content(700000, 7)},
      {"data/sub/empty.txt", ""},
      {"text.txt", "hello, archive\n"},
  };
}

struct ToolCase {
  const char* label;
  std::string command;  // run inside the source folder; writes ../out.zip
  std::uint16_t method;
  bool data_descriptor = false;
};

std::string python_zip(const char* compression) {
  return std::string(
             "python3 -c \"import os, zipfile\n"
             "with zipfile.ZipFile('../out.zip', 'w', zipfile.") +
         compression +
         ") as z:\n"
         "    for root, dirs, files in sorted(os.walk('.')):\n"
         "        for name in sorted(files):\n"
         "            path = os.path.join(root, name)\n"
         "            z.write(path, os.path.relpath(path, '.'))\n\"";
}

void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.label; }

class ToolArchive : public ::testing::TestWithParam<ToolCase> {};

TEST_P(ToolArchive, EveryEntryReadsBackWithItsContentAndChecksum) {
  const ToolCase& c = GetParam();
  TempDir temp;
  const auto files = source_files();
  for (const auto& [name, content] : files) write_file(temp / "src" / name, content);
  ASSERT_EQ(run("cd " + shell_quote(temp / "src") + " && " + c.command + " >/dev/null"), 0) << c.command;

  auto archive = Archive::open(temp / "out.zip");
  ASSERT_TRUE(archive.ok()) << archive.error();
  std::size_t files_seen = 0;
  for (std::size_t i = 0; i < (*archive)->entry_count(); ++i) {
    const Entry& entry = (*archive)->entry(i);
    auto data = read_entry(**archive, i);
    ASSERT_TRUE(data.ok()) << entry.name << ": " << data.error();
    if (entry.is_directory()) {
      EXPECT_TRUE(data->empty());
      continue;
    }
    ASSERT_TRUE(files.count(entry.name)) << entry.name;
    EXPECT_EQ(*data, files.at(entry.name)) << entry.name;
    EXPECT_EQ(entry.crc32, crc32_of(*data));
    EXPECT_EQ(entry.uncompressed_size, data->size());
    if (entry.name == "data/mixed.bin") {
      EXPECT_EQ(entry.method, c.method);
      EXPECT_EQ((entry.flags & 8) != 0, c.data_descriptor);
    }
    ++files_seen;
  }
  EXPECT_EQ(files_seen, files.size());
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolArchive,
    ::testing::Values(
        ToolCase{"InfoZipStore", "zip -q -r -Z store ../out.zip .", 0},
        ToolCase{"InfoZipDeflate", "zip -q -r -Z deflate ../out.zip .", 8},
        ToolCase{"InfoZipBzip2", "zip -q -r -Z bzip2 ../out.zip .", 12},
        ToolCase{"SevenZipDeflate", "7zz a -tzip -mm=Deflate ../out.zip data text.txt", 8},
        ToolCase{"SevenZipDeflate64", "7zz a -tzip -mm=Deflate64 ../out.zip data text.txt", 9},
        ToolCase{"SevenZipDeflate64Ultra", "7zz a -tzip -mm=Deflate64 -mx=9 ../out.zip data text.txt", 9},
        ToolCase{"SevenZipBzip2", "7zz a -tzip -mm=BZip2 ../out.zip data text.txt", 12},
        ToolCase{"SevenZipLzma", "7zz a -tzip -mm=LZMA ../out.zip data text.txt", 14},
        ToolCase{"SevenZipLzmaEndMarker", "7zz a -tzip -mm=LZMA:eos ../out.zip data text.txt", 14},
        ToolCase{"SevenZipXz", "7zz a -tzip -mm=XZ ../out.zip data text.txt", 95},
        ToolCase{"PythonStored", python_zip("ZIP_STORED"), 0},
        ToolCase{"PythonDeflated", python_zip("ZIP_DEFLATED"), 8}, ToolCase{"PythonBzip2", python_zip("ZIP_BZIP2"), 12},
        ToolCase{"PythonLzma", python_zip("ZIP_LZMA"), 14},
        ToolCase{"BsdtarDeflateDataDescriptor", "bsdtar --format zip -cf ../out.zip data text.txt", 8, true},
        ToolCase{"BsdtarStoreDataDescriptor",
                 "bsdtar --format zip --options zip:compression=store -cf ../out.zip data text.txt", 0, true}),
    [](const auto& test_param) { return std::string(test_param.param.label); });

// Zstandard entries have no common writer: the entry's data is `zstd -c` output, here
// two frames one after the other, which the format allows.
TEST(ZstandardEntry, HandAssembledFramesReadBack) {
  TempDir temp;
  const std::string first = make_content(400000, 11);
  const std::string second = make_content(150000, 12);
  write_file(temp / "first", first);
  write_file(temp / "second", second);
  ASSERT_EQ(run("zstd -q -19 -c " + shell_quote(temp / "first") + " > " + shell_quote(temp / "frames") +
                " && zstd -q -1 -c " + shell_quote(temp / "second") + " >> " + shell_quote(temp / "frames")),
            0);
  RawEntry entry;
  entry.name = "game/data.pak";
  entry.method = 93;
  entry.data = read_file(temp / "frames");
  entry.crc32 = crc32_of(first + second);
  entry.uncompressed_size = first.size() + second.size();
  write_file(temp / "z.zip", assemble_zip({stored_entry("readme.txt", "zstd inside"), entry}));

  auto archive = Archive::open(temp / "z.zip");
  ASSERT_TRUE(archive.ok()) << archive.error();
  ASSERT_EQ((*archive)->entry_count(), 2u);
  EXPECT_EQ(*read_entry(**archive, 0), "zstd inside");
  auto data = read_entry(**archive, 1);
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_TRUE(*data == first + second);
}

// Every ZIP writer at hand ends LZMA data with the end marker (flag bit 1). A .7z
// archive holds LZMA without one: its packed stream, with uncompressed headers, starts
// at byte 32 and ends where the header's offset says; wrapped in the ZIP LZMA header
// it makes an entry whose end only the uncompressed size marks.
TEST(LzmaEntry, DataWithoutEndMarkerEndsAtTheDeclaredSize) {
  TempDir temp;
  const std::string content = make_content(300000, 13);
  write_file(temp / "p", content);
  ASSERT_EQ(run("cd " + shell_quote(temp.path()) +
                " && 7zz a -t7z -mhc=off -mf=off -m0=LZMA:d=1m:lc=3:lp=0:pb=2 p.7z p >/dev/null"),
            0);
  const std::string seven = read_file(temp / "p.7z");
  std::uint64_t packed_size = 0;
  for (int i = 7; i >= 0; --i) packed_size = packed_size << 8 | static_cast<std::uint8_t>(seven[12 + i]);
  ASSERT_LT(packed_size, seven.size());

  RawEntry entry;
  entry.name = "p";
  entry.method = 14;
  // Version 16.2, 5 property bytes: lc=3 lp=0 pb=2, 1 MiB dictionary.
  entry.data = std::string("\x10\x02\x05\x00\x5d\x00\x00\x10\x00", 9) + seven.substr(32, packed_size);
  entry.crc32 = crc32_of(content);
  entry.uncompressed_size = content.size();
  write_file(temp / "l.zip", assemble_zip({entry}));
  auto archive = Archive::open(temp / "l.zip");
  ASSERT_TRUE(archive.ok()) << archive.error();
  EXPECT_EQ((*archive)->entry(0).flags & 2, 0);
  auto data = read_entry(**archive, 0);
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_TRUE(*data == content);
}

// Several threads read entries of one archive at the same time, each getting its own
// buffers and decoder.
TEST(ConcurrentReads, ThreadsReadEntriesOfOneArchiveAtOnce) {
  TempDir temp;
  std::vector<std::string> contents;
  for (std::uint32_t i = 0; i < 8; ++i) {
    contents.push_back(make_content(300000 + 1000 * i, 100 + i));
    write_file(temp / "src" / ("f" + std::to_string(i)), contents.back());
  }
  ASSERT_EQ(run("cd " + shell_quote(temp / "src") + " && zip -q ../many.zip f0 f1 f2 f3 f4 f5 f6 f7"), 0);
  auto archive = Archive::open(temp / "many.zip");
  ASSERT_TRUE(archive.ok()) << archive.error();
  std::vector<std::string> results(contents.size());
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (std::size_t i = t; i < contents.size(); i += 4) {
        auto data = read_entry(**archive, find_entry(**archive, "f" + std::to_string(i)));
        results[i] = data.ok() ? *data : data.error();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < contents.size(); ++i) EXPECT_TRUE(results[i] == contents[i]) << i;
}

}  // namespace
}  // namespace launcher::zip::testing
