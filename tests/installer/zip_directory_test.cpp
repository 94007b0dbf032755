// The central directory: ZIP64 records and extra fields, entry order and names as
// stored, Unix modes, comments, data before the archive, and archives that are not
// (or no longer) whole.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "zip_test_support.h"

namespace launcher::zip::testing {
namespace {

namespace fs = std::filesystem;

// Records a non-fatal failure with the open error and returns null, so the caller's ASSERT_TRUE
// stops the test.
std::unique_ptr<Archive> open_or_fail(const fs::path& path) {
  auto archive = Archive::open(path);
  EXPECT_TRUE(archive.ok()) << archive.error();
  return archive.ok() ? std::move(*archive) : nullptr;
}

// The script is written into the temporary folder and run from there, so the archive names it uses
// land in that folder; the return value is the shell's exit status.
int run_python(const TempDir& temp, const std::string& script) {
  write_file(temp / "make.py", script);
  return run("cd " + shell_quote(temp.path()) + " && python3 make.py");
}

TEST(ZipDirectory, Zip64RecordsAndEveryZip64FieldAreRead) {
  TempDir temp;
  const std::string big = make_content(300000, 3);
  write_file(temp / "big.bin", big);
  // Lowering the limits makes Python write the ZIP64 end record, its locator and a
  // ZIP64 extra field with every size and offset in each header.
  ASSERT_EQ(run_python(temp,
                       "import zipfile\n"
                       "zipfile.ZIP64_LIMIT = -1\n"
                       "zipfile.ZIP_FILECOUNT_LIMIT = -1\n"
                       "with zipfile.ZipFile('z64.zip', 'w', zipfile.ZIP_DEFLATED) as z:\n"
                       "    z.writestr('first.txt', 'first entry')\n"
                       "    z.write('big.bin', 'dir/big.bin')\n"
                       "    z.writestr(zipfile.ZipInfo('dir/empty/'), '')\n"
                       "    z.writestr('last.txt', 'x' * 1000, compress_type=zipfile.ZIP_STORED)\n"),
            0);
  const std::string bytes = read_file(temp / "z64.zip");
  // Checking the bytes first makes sure the fixture really holds ZIP64 structures, so a change in
  // Python's output fails here instead of passing without testing the ZIP64 path.
  ASSERT_NE(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos) << "no ZIP64 end record";
  ASSERT_NE(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos) << "no ZIP64 locator";

  auto archive = open_or_fail(temp / "z64.zip");
  ASSERT_TRUE(archive);
  // The four entries come back in writing order, the directory entry included.
  ASSERT_EQ(archive->entry_count(), 4u);
  EXPECT_EQ(archive->entry(0).name, "first.txt");
  EXPECT_EQ(archive->entry(1).name, "dir/big.bin");
  EXPECT_EQ(archive->entry(1).uncompressed_size, big.size());
  // This offset comes from the ZIP64 extra field, as the limits are lowered; it is above zero
  // because first.txt's local entry comes before it.
  EXPECT_GT(archive->entry(1).local_header_offset, 0u);
  EXPECT_TRUE(archive->entry(2).is_directory());
  EXPECT_EQ(*read_entry(*archive, 0), "first entry");
  // Comparing inside EXPECT_TRUE keeps a failure from printing the whole content.
  EXPECT_TRUE(*read_entry(*archive, 1) == big);
  // last.txt is stored rather than deflated, so both methods are read through ZIP64 headers.
  EXPECT_EQ(*read_entry(*archive, 3), std::string(1000, 'x'));
}

TEST(ZipDirectory, EntriesKeepCentralDirectoryOrderAndStoredNames) {
  TempDir temp;
  ASSERT_EQ(run_python(temp,
                       "import zipfile\n"
                       "with zipfile.ZipFile('order.zip', 'w') as z:\n"
                       "    for name in ['zeta.txt', 'Game/', 'Game\\\\bin\\\\run.exe', 'Game/data/a.pak',\n"
                       "                 'Win\\\\', 'mixed/sub\\\\file.txt', '\\u00e9t\\u00e9.txt']:\n"
                       "        z.writestr(zipfile.ZipInfo(name), name)\n"),
            0);
  auto archive = open_or_fail(temp / "order.zip");
  ASSERT_TRUE(archive);
  // Names are expected exactly as stored: backslashes stay backslashes and the order is the
  // writing order, not sorted.
  const std::vector<std::string> expected{"zeta.txt",
                                          "Game/",
                                          "Game\\bin\\run.exe",
                                          "Game/data/a.pak",
                                          "Win\\",
                                          "mixed/sub\\file.txt",
                                          "\xC3\xA9t\xC3\xA9.txt"};
  ASSERT_EQ(archive->entry_count(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(archive->entry(i).name, expected[i]);
    EXPECT_EQ(*read_entry(*archive, i), expected[i]);
  }
  // A trailing backslash, as in "Win\", marks a directory like a trailing slash, while a backslash
  // inside a name does not.
  EXPECT_TRUE(archive->entry(1).is_directory());
  EXPECT_TRUE(archive->entry(4).is_directory());
  EXPECT_FALSE(archive->entry(2).is_directory());
}

TEST(ZipDirectory, UnixModesAndSymbolicLinksFromInfoZip) {
  TempDir temp;
  write_file(temp / "src/game.sh", "#!/bin/sh\necho game\n");
  write_file(temp / "src/readme.txt", "read me\n");
  // The modes are set explicitly so the expected values do not depend on the umask.
  ASSERT_EQ(::chmod((temp / "src/game.sh").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((temp / "src/readme.txt").c_str(), 0640), 0);
  fs::create_symlink("readme.txt", temp / "src/link");
  // zip's -y stores the link itself rather than the file it points to.
  ASSERT_EQ(run("cd " + shell_quote(temp / "src") + " && zip -q -y ../modes.zip game.sh readme.txt link"), 0);

  auto archive = open_or_fail(temp / "modes.zip");
  ASSERT_TRUE(archive);
  const Entry& game = archive->entry(find_entry(*archive, "game.sh"));
  const Entry& readme = archive->entry(find_entry(*archive, "readme.txt"));
  const std::size_t link_index = find_entry(*archive, "link");
  const Entry& link = archive->entry(link_index);
  ASSERT_TRUE(game.unix_mode && readme.unix_mode && link.unix_mode);
  // unix_mode holds the file type bits too, 0100000 for a regular file, not the permissions alone.
  EXPECT_EQ(*game.unix_mode, 0100755u);
  EXPECT_EQ(*readme.unix_mode, 0100640u);
  EXPECT_FALSE(game.is_symlink());
  EXPECT_TRUE(link.is_symlink());
  // A link entry's data is the text of its target.
  EXPECT_EQ(*read_entry(*archive, link_index), "readme.txt");
}

TEST(ZipDirectory, ArchivesFromOtherSystemsCarryNoUnixMode) {
  TempDir temp;
  RawEntry windows = stored_entry("game.exe", "MZ");
  windows.made_by = 20;                // FAT host
  windows.external_attributes = 0x20;  // archive bit
  // This entry keeps stored_entry's defaults; the test expects them to report no mode either.
  RawEntry unix_without_mode = stored_entry("plain.txt", "plain");
  write_file(temp / "w.zip", assemble_zip({windows, unix_without_mode}));
  auto archive = open_or_fail(temp / "w.zip");
  ASSERT_TRUE(archive);
  // The attributes of a FAT host are never read as a Unix mode, even though the field is not zero.
  EXPECT_FALSE(archive->entry(0).unix_mode);
  EXPECT_FALSE(archive->entry(1).unix_mode);
  EXPECT_FALSE(archive->entry(0).is_symlink());
}

TEST(ZipDirectory, CommentHoldingAnEndSignatureAndPrependedDataAreHandled) {
  TempDir temp;
  ASSERT_EQ(run_python(temp,
                       "import zipfile\n"
                       "with zipfile.ZipFile('c.zip', 'w') as z:\n"
                       "    z.writestr('a.txt', 'alpha')\n"
                       "    z.writestr('b.txt', 'beta')\n"
                       "    z.comment = b'comment PK\\x05\\x06 with a fake end record' + b'\\x00' * 30\n"),
            0);
  auto with_comment = open_or_fail(temp / "c.zip");
  ASSERT_TRUE(with_comment);
  ASSERT_EQ(with_comment->entry_count(), 2u);
  EXPECT_EQ(*read_entry(*with_comment, 1), "beta");

  // A self-extracting archive: a program in front, offsets relative to the archive.
  write_file(temp / "sfx.zip", std::string(5000, '\x7f') + read_file(temp / "c.zip"));
  auto sfx = open_or_fail(temp / "sfx.zip");
  ASSERT_TRUE(sfx);
  ASSERT_EQ(sfx->entry_count(), 2u);
  EXPECT_EQ(*read_entry(*sfx, 0), "alpha");
  EXPECT_EQ(*read_entry(*sfx, 1), "beta");
}

// Old writers without ZIP64 store the entry count modulo 65536 (any other
// disagreement is a damaged archive, below).
TEST(ZipDirectory, EntryCountModulo65536IsRead) {
  TempDir temp;
  std::vector<RawEntry> many;
  // 65537 entries make the 16-bit count field wrap, 65537 mod 65536 = 1, while the directory
  // itself holds every record.
  for (int i = 0; i < 65537; ++i) many.push_back(stored_entry("f" + std::to_string(i), ""));
  write_file(temp / "many.zip", assemble_zip(many));  // the count field holds 1
  auto archive = open_or_fail(temp / "many.zip");
  ASSERT_TRUE(archive);
  ASSERT_EQ(archive->entry_count(), 65537u);
  // Index 65536 only exists if the reader went past the stated count of 1.
  EXPECT_EQ(archive->entry(65536).name, "f65536");
}

// Entries that merely touch are whole (sharing bytes is refused, below).
TEST(ZipDirectory, EntriesThatTouchAreWhole) {
  TempDir temp;
  // a.txt's data ends exactly where b.txt's local header begins, which must not be taken as an
  // overlap.
  write_file(temp / "touching.zip", assemble_zip({stored_entry("a.txt", "aaaa"), stored_entry("b.txt", "bbbb")}));
  auto archive = open_or_fail(temp / "touching.zip");
  ASSERT_TRUE(archive);
  EXPECT_EQ(*read_entry(*archive, 0), "aaaa");
  EXPECT_EQ(*read_entry(*archive, 1), "bbbb");
}

TEST(ZipDirectory, EmptyArchiveHasNoEntries) {
  TempDir temp;
  write_file(temp / "empty.zip", assemble_zip({}));
  auto archive = open_or_fail(temp / "empty.zip");
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->entry_count(), 0u);
  // Index 0 is past the end of an empty archive, so the read fails without calling the sink.
  EXPECT_FALSE(archive->read_entry(0, [](auto) { return util::ok_status(); }).ok());
}

// Files that are no whole archive, or whose directory contradicts itself, fail
// to open with the reason. Entries that share bytes (many central records over
// one stream, the shape of a ZIP bomb) make the archive invalid.
TEST(ZipDirectory, DamagedArchivesFailToOpen) {
  TempDir temp;
  // a.txt's 3000 bytes make a cut at 3050 keep its data but lose the directory, to which the end
  // record appended after the cut still points.
  const std::string good = assemble_zip({stored_entry("a.txt", std::string(3000, 'a')), stored_entry("b.txt", "b")});
  std::string miscounted = assemble_zip({stored_entry("a", "a"), stored_entry("b", "b")});
  // With no comment the end record is the last 22 bytes, and its two 16-bit counts start at
  // offsets 8 and 10; writing 3 into their low bytes claims 3 entries while the directory holds 2.
  miscounted[miscounted.size() - 22 + 8] = 3;   // entries on this disk
  miscounted[miscounted.size() - 22 + 10] = 3;  // entries in total
  RawEntry shared = stored_entry("copy.bin", "payload");
  // The second central record points at the first entry's local header, so two records cover one
  // stream.
  shared.shares_data_of = 0;
  std::string reaching = assemble_zip({stored_entry("a.txt", "aaaa"), stored_entry("b.txt", "bbbb")});
  // Offset 20 of a central record is the low byte of its compressed size; find meets a.txt's
  // record first, so a.txt's 4 bytes become 5 and reach one byte into b.txt's header.
  reaching[reaching.find("PK\x01\x02") + 20] = 5;  // a.txt's data now takes the first byte of b.txt's header
  struct Case {
    const char* label;
    std::optional<std::string> bytes;  // none: no file at all
    const char* error;
    bool whole_text;  // else a part of it
  };
  const std::vector<Case> cases{
      {"no file", std::nullopt, "No such file or directory (os error 2)", true},
      {"empty file", "", "end of central directory record not found", false},
      {"random bytes", random_bytes(10000, 5), "end of central directory record not found", false},
      {"cut before the end record", good.substr(0, good.size() - 10), "end of central directory record not found",
       false},
      {"cut inside the data", good.substr(0, 2000), "end of central directory record not found", false},
      {"directory cut, end record kept", good.substr(0, 3050) + good.substr(good.size() - 22), "central directory",
       false},
      {"entry count not the directory's", miscounted,
       "Invalid Zip archive: the central directory holds 2 entries, the end record says 3", true},
      {"two records, one local header", assemble_zip({stored_entry("first.bin", "payload"), shared}),
       "Invalid Zip archive: the entries 'first.bin' and 'copy.bin' overlap", true},
      {"data reaching into the next header", reaching, "Invalid Zip archive: the entries 'a.txt' and 'b.txt' overlap",
       true},
  };
  for (const Case& c : cases) {
    // The file is removed first so the "no file" case really has none; remove returns false
    // without throwing when nothing is there.
    std::filesystem::remove(temp / "bad.zip");
    if (c.bytes) write_file(temp / "bad.zip", *c.bytes);
    auto archive = Archive::open(temp / "bad.zip");
    ASSERT_FALSE(archive.ok()) << c.label;
    // Cases marked whole_text must match exactly; the others pass when their text appears anywhere
    // in the error.
    if (c.whole_text) {
      EXPECT_EQ(archive.error(), c.error) << c.label;
    } else {
      EXPECT_NE(archive.error().find(c.error), std::string::npos) << c.label << ": " << archive.error();
    }
  }
}

}  // namespace
}  // namespace launcher::zip::testing
