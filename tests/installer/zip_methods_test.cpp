// Every supported method, written by the real tools that produce it, reads back to the
// original bytes; methods no tool writes are assembled from their encoders' output.
#include <gtest/gtest.h>

#include <map>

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
  return std::string("python3 -c \"import os, zipfile\n"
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
    ::testing::Values(ToolCase{"InfoZipStore", "zip -q -r -Z store ../out.zip .", 0},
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
                      ToolCase{"PythonDeflated", python_zip("ZIP_DEFLATED"), 8},
                      ToolCase{"PythonBzip2", python_zip("ZIP_BZIP2"), 12},
                      ToolCase{"PythonLzma", python_zip("ZIP_LZMA"), 14},
                      ToolCase{"BsdtarDeflateDataDescriptor", "bsdtar --format zip -cf ../out.zip data text.txt", 8, true},
                      ToolCase{"BsdtarStoreDataDescriptor",
                               "bsdtar --format zip --options zip:compression=store -cf ../out.zip data text.txt", 0,
                               true}),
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

}  // namespace
}  // namespace launcher::zip::testing
