// The chunk plan, the resume file's text and its reading, and the progress payload.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "download/download_meta.h"
#include "download/download_progress.h"
#include "support/temp_dir.h"

namespace launcher::download {
namespace {

using testing::TempDir;

// Opens in binary mode so the bytes compare exactly, with no newline translation, when the
// failed-write test checks the old file against its earlier contents.
std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next load_download_meta reads it.
void write_text(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Every chunk is CHUNK_SIZE long except a shorter final remainder; the expected sizes hold only if
// CHUNK_SIZE is 8,388,608 bytes.
TEST(DownloadPlan, SplitsThePackageIntoChunks) {
  struct Case {
    std::uint64_t total;
    std::vector<std::uint64_t> sizes;
  };
  // Zero bytes give no chunks at all, one byte past a chunk gives a 1-byte tail, and an exact
  // multiple gives no empty tail; 20,000,000 − 2 × 8,388,608 = 3,222,784 for the last case.
  const std::vector<Case> cases = {
      {0, {}},
      {1, {1}},
      {8'388'609, {8'388'608, 1}},
      {16'777'216, {8'388'608, 8'388'608}},
      {20'000'000, {8'388'608, 8'388'608, 3'222'784}},
  };
  for (const Case& c : cases) {
    auto meta = new_download_meta("http://x/game.zip", c.total, CHUNK_SIZE);
    ASSERT_TRUE(meta.ok()) << meta.error();
    ASSERT_EQ(meta->chunks.size(), c.sizes.size()) << c.total;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
      EXPECT_EQ(meta->chunks[i].index, i);
      // Chunks are laid end to end, so chunk i starts at i × CHUNK_SIZE with no gaps or overlaps.
      EXPECT_EQ(meta->chunks[i].offset, i * CHUNK_SIZE);
      EXPECT_EQ(meta->chunks[i].size, c.sizes[i]);
      EXPECT_EQ(meta->chunks[i].downloaded, 0u);
      EXPECT_FALSE(meta->chunks[i].hash);
    }
    EXPECT_EQ(meta->chunk_size, CHUNK_SIZE);
    // created_at must be a real clock reading in seconds rather than zero, and last_updated starts
    // no earlier than it.
    EXPECT_GT(meta->created_at, 1'600'000'000u);
    EXPECT_GE(meta->last_updated, meta->created_at);
  }
}

TEST(DownloadPlan, RefusesAPlanTooLargeToHold) {
  // UINT64_MAX bytes in CHUNK_SIZE pieces would need more chunks than the plan can hold, so
  // creation must fail with an error rather than build a huge vector.
  auto meta = new_download_meta("u", UINT64_MAX, CHUNK_SIZE);
  ASSERT_FALSE(meta.ok());
  EXPECT_NE(meta.error().find("package too large"), std::string::npos);
}

// is_well_formed_plan accepts only the layout new_download_meta would produce with CHUNK_SIZE for
// the stored total, plus progress within each chunk, 64-character hex digests in either case, and
// validators free of control characters other than tab.
TEST(DownloadPlan, OnlyAPlanTheEngineCouldMakeIsWellFormed) {
  const DownloadMeta made = new_download_meta("u", 20'000'000, CHUNK_SIZE).value();
  // With half = 2^63, the sizes half + half + 20,000,000 wrap to exactly 20,000,000 in 64 bits, so
  // a check that only compares the sum with total_size would wrongly pass.
  const std::uint64_t half = std::uint64_t{1} << 63;
  struct Case {
    const char* name;
    std::function<void(DownloadMeta&)> edit;
    bool well_formed;
  };
  const std::vector<Case> cases = {
      {"as made", [](DownloadMeta&) {}, true},
      {"progress and digests",
       [](DownloadMeta& m) {
         m.chunks[0].downloaded = CHUNK_SIZE;
         m.chunks[0].hash = std::string(64, 'a');
         m.chunks[1].downloaded = 5;
         m.chunks[1].hash = std::string(64, 'F');
       },
       true},
      {"an empty package", [](DownloadMeta& m) { m = new_download_meta("u", 0, CHUNK_SIZE).value(); }, true},
      {"another chunk size", [](DownloadMeta& m) { m = new_download_meta("u", 20'000'000, CHUNK_SIZE / 8).value(); },
       false},
      {"a chunk missing", [](DownloadMeta& m) { m.chunks.pop_back(); }, false},
      {"a chunk too many",
       [](DownloadMeta& m) {
         // The fields are index, offset, size, downloaded and hash, in that order; this fourth
         // chunk begins exactly where the plan ends but has no place in it.
         m.chunks.push_back({3, 3 * CHUNK_SIZE, 1, 0, std::nullopt});
       },
       false},
      {"a last chunk too long", [](DownloadMeta& m) { ++m.chunks[2].size; }, false},
      {"a shifted offset", [](DownloadMeta& m) { ++m.chunks[1].offset; }, false},
      {"a wrong index", [](DownloadMeta& m) { m.chunks[1].index = 5; }, false},
      {"more recorded than the chunk holds", [](DownloadMeta& m) { m.chunks[2].downloaded = m.chunks[2].size + 1; },
       false},
      {"a digest too short", [](DownloadMeta& m) { m.chunks[0].hash = std::string(63, 'a'); }, false},
      {"a digest that is not hexadecimal", [](DownloadMeta& m) { m.chunks[0].hash = std::string(64, 'g'); }, false},
      {"validators as servers send them",
       [](DownloadMeta& m) { m.validator = "W/\"a b\"\tThu, 01 Jan 2026 00:00:00 GMT"; }, true},
      {"a validator with a line break", [](DownloadMeta& m) { m.validator = "\"v1\"\r\nX-Injected: yes"; }, false},
      {"a validator with another control character", [](DownloadMeta& m) { m.validator = std::string("\"v\0\"", 4); },
       false},
      {"sizes whose sum wraps past 2^64",
       [&](DownloadMeta& m) {
         // The offsets also wrap (0, 2^63, then 0 again), so only a check that notices the
         // overflow rejects this plan.
         m.chunk_size = half;
         m.chunks = {
             {0, 0, half, 0, std::nullopt}, {1, half, half, 0, std::nullopt}, {2, 0, 20'000'000, 0, std::nullopt}};
       },
       false},
  };
  for (const Case& c : cases) {
    // Each case edits its own copy of the plan, so one case's changes never carry into the next.
    DownloadMeta meta = made;
    c.edit(meta);
    EXPECT_EQ(is_well_formed_plan(meta), c.well_formed) << c.name;
  }
}

TEST(DownloadPlan, PendingChunksAreThoseNotFull) {
  // A chunk is pending while downloaded < size; the full first chunk is dropped, the partial
  // second keeps its recorded hash, and the untouched third stays.
  auto meta = new_download_meta("u", 3 * CHUNK_SIZE, CHUNK_SIZE);
  ASSERT_TRUE(meta.ok());
  meta->chunks[0].downloaded = CHUNK_SIZE;
  meta->chunks[1].downloaded = CHUNK_SIZE - 1;
  meta->chunks[1].hash = "ab";
  auto pending = collect_pending_chunks(*meta);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].index, 1u);
  EXPECT_EQ(pending[0].hash, std::optional<std::string>("ab"));
  EXPECT_EQ(pending[1].index, 2u);
  // recorded_bytes sums downloaded over all chunks: CHUNK_SIZE + (CHUNK_SIZE − 1) + 0 = 2 ×
  // CHUNK_SIZE − 1.
  EXPECT_EQ(recorded_bytes(*meta), 2 * CHUNK_SIZE - 1);
}

TEST(ResumeFile, PathIsBesideThePackage) {
  // The package's extension is replaced by ".download.meta" in the same folder.
  EXPECT_EQ(meta_path_for("/games/x/game.zip"), std::filesystem::path("/games/x/game.download.meta"));
}

// The exact text has two-space indents, escaped quotes and backslashes, null for an absent hash
// and no trailing newline.
TEST(ResumeFile, IsPrettyJsonWithEveryKey) {
  DownloadMeta meta;
  meta.url = "http://h/a\"b\\c.zip";
  meta.total_size = 10;
  meta.chunk_size = 8;
  meta.chunks = {{0, 0, 8, 8, std::string("00ff")}, {1, 8, 2, 0, std::nullopt}};
  meta.created_at = 5;
  meta.last_updated = 6;
  EXPECT_EQ(download_meta_text(meta),
            "{\n"
            "  \"url\": \"http://h/a\\\"b\\\\c.zip\",\n"
            "  \"total_size\": 10,\n"
            "  \"chunk_size\": 8,\n"
            "  \"chunks\": [\n"
            "    {\n"
            "      \"index\": 0,\n"
            "      \"offset\": 0,\n"
            "      \"size\": 8,\n"
            "      \"downloaded\": 8,\n"
            "      \"hash\": \"00ff\"\n"
            "    },\n"
            "    {\n"
            "      \"index\": 1,\n"
            "      \"offset\": 8,\n"
            "      \"size\": 2,\n"
            "      \"downloaded\": 0,\n"
            "      \"hash\": null\n"
            "    }\n"
            "  ],\n"
            "  \"created_at\": 5,\n"
            "  \"last_updated\": 6\n"
            "}");
  // An empty chunk list prints on one line as "[]" followed by the comma before created_at.
  meta.chunks.clear();
  meta.total_size = 0;
  EXPECT_NE(download_meta_text(meta).find("\"chunks\": [],"), std::string::npos);
}

TEST(ResumeFile, WritesAndReadsBack) {
  TempDir dir;
  auto path = dir.path() / "game.download.meta";
  // The URL contains quotes and a backslash, so the round trip also covers escaping in both
  // directions.
  auto meta = new_download_meta("http://h/\"q\"\\.zip", 20'000'000, CHUNK_SIZE);
  ASSERT_TRUE(meta.ok());
  meta->chunks[1].downloaded = 77;
  meta->chunks[1].hash = "abc";
  ASSERT_TRUE(write_download_meta_file(path, *meta).ok());
  auto back = load_download_meta(path);
  ASSERT_TRUE(back.ok()) << back.error();
  // Comparing the serialized text checks every field, the hash's presence and its value.
  EXPECT_EQ(download_meta_text(*back), download_meta_text(*meta));
  // Only the file itself is left: no temporary beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// The reader accepts files without hash keys (read as null) and ignores unknown keys, which are
// then dropped when the file is written again.
TEST(ResumeFile, ReadsTheFormsOtherWritersUse) {
  TempDir dir;
  auto path = dir.path() / "game.download.meta";
  // No hash keys, extra keys at both levels.
  write_text(
      path,
      R"({"url":"u","extra":1,"total_size":3,"chunk_size":8,"chunks":[{"index":0,"offset":0,"size":3,"downloaded":1,"more":[1,2]}],"created_at":1,"last_updated":2})");
  auto meta = load_download_meta(path);
  ASSERT_TRUE(meta.ok()) << meta.error();
  ASSERT_EQ(meta->chunks.size(), 1u);
  EXPECT_FALSE(meta->chunks[0].hash);
  EXPECT_EQ(meta->chunks[0].downloaded, 1u);
  EXPECT_NE(download_meta_text(*meta).find("\"hash\": null"), std::string::npos);
  EXPECT_EQ(download_meta_text(*meta).find("extra"), std::string::npos);

  // The array form.
  write_text(path, R"(["u",3,8,[[0,0,3,3,"ff"]],1,2])");
  meta = load_download_meta(path);
  ASSERT_TRUE(meta.ok()) << meta.error();
  EXPECT_EQ(meta->chunks[0].hash, std::optional<std::string>("ff"));
  EXPECT_EQ(download_meta_text(*meta).front(), '{');
}

// The validator is written only when set, as the member after last_updated, and it survives a
// write and load.
TEST(ResumeFile, KeepsTheValidatorAsAnExtraKey) {
  TempDir dir;
  auto path = dir.path() / "game.download.meta";
  DownloadMeta meta = new_download_meta("u", 10, CHUNK_SIZE).value();
  EXPECT_EQ(download_meta_text(meta).find("validator"), std::string::npos);

  meta.validator = "\"v1\"";
  const std::string text = download_meta_text(meta);
  const std::string last_members =
      "  \"last_updated\": " + std::to_string(meta.last_updated) + ",\n  \"validator\": \"\\\"v1\\\"\"\n}";
  EXPECT_NE(text.find(last_members), std::string::npos) << text;
  ASSERT_TRUE(write_download_meta_file(path, meta).ok());
  EXPECT_EQ(load_download_meta(path).value().validator, meta.validator);

  // The array form has no place for it.
  write_text(path, R"(["u",3,8,[[0,0,3,3,"ff"]],1,2])");
  // The six array slots hold only the core fields, so this form always loads without a validator.
  EXPECT_FALSE(load_download_meta(path).value().validator);
}

// No resume file the engine writes is ever taken for one too long to read.
TEST(ResumeFile, EveryPlanFitsTheLongestResumeFile) {
  // Every field is at its widest so the text is as long as possible: twenty-digit numbers and
  // quotes that each escape to two characters.
  DownloadMeta meta;
  meta.url = std::string(2000, '"');  // a long URL whose every character is escaped
  meta.total_size = UINT64_MAX;
  meta.chunk_size = UINT64_MAX;
  meta.created_at = meta.last_updated = UINT64_MAX;
  meta.validator = std::string(200, '"');
  meta.chunks.assign(1000, {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX, std::string(64, 'f')});
  const std::uint64_t package_bytes = 999 * CHUNK_SIZE;  // 1000 chunks
  EXPECT_LE(download_meta_text(meta).size(), longest_resume_file(package_bytes));
}

TEST(ResumeFile, ReportsWhatIsWrongWithIt) {
  TempDir dir;
  auto path = dir.path() / "game.download.meta";
  // I/O errors are reported as the system's message followed by "(os error N)".
  EXPECT_EQ(load_download_meta(path).error(), "No such file or directory (os error 2)");

  // Every core key is required; dropping last_updated must fail with a message that starts by
  // naming it.
  write_text(path, R"({"url":"u","total_size":0,"chunk_size":8,"chunks":[],"created_at":1})");
  auto missing = load_download_meta(path);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind("missing field `last_updated`", 0), 0u) << missing.error();

  // Five elements where six are required.
  write_text(path, R"(["u",0,8,[],1])");
  auto short_array = load_download_meta(path);
  ASSERT_FALSE(short_array.ok());
  EXPECT_NE(short_array.error().find("struct DownloadMeta with 6 elements"), std::string::npos) << short_array.error();

  // A chunk given as an array needs all five of its elements.
  write_text(path, R"(["u",3,8,[[0,0,3]],1,2])");
  auto short_chunk = load_download_meta(path);
  ASSERT_FALSE(short_chunk.ok());
  EXPECT_NE(short_chunk.error().find("struct ChunkState with 5 elements"), std::string::npos) << short_chunk.error();

  // A byte that cannot occur in UTF-8 is rejected before any JSON structure is examined.
  write_text(path, std::string("{\"url\":\"\xff\"}"));
  EXPECT_EQ(load_download_meta(path).error(), "stream did not contain valid UTF-8");

  write_text(path, "");
  EXPECT_FALSE(load_download_meta(path).ok());
}

TEST(ResumeFile, AFailedWriteLeavesTheOldFileWhole) {
  // Root ignores folder permissions, so the write would succeed and the test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  TempDir dir;
  auto path = dir.path() / "game.download.meta";
  auto meta = new_download_meta("u", 100, CHUNK_SIZE);
  ASSERT_TRUE(meta.ok());
  ASSERT_TRUE(write_download_meta_file(path, *meta).ok());
  // Removing write permission from the folder means nothing new can be created there, so the
  // second write must fail before it can touch the existing file.
  const std::string before = read_text(path);
  ::chmod(dir.path().c_str(), 0500);
  meta->chunks[0].downloaded = 50;
  auto written = write_download_meta_file(path, *meta);
  ::chmod(dir.path().c_str(), 0700);
  // Permissions are restored before any assertion can return early, so the temporary folder can
  // still be removed.
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "Permission denied (os error 13)");
  EXPECT_EQ(read_text(path), before);
}

TEST(DownloadProgressPayload, IsCompactWithItsNumberForms) {
  // Speed is downloaded ÷ elapsed seconds (50 ÷ 2 = 25), and remaining is the bytes left ÷ speed
  // (50 ÷ 25 = 2); percent always carries a decimal point.
  EXPECT_EQ(download_progress_json(make_download_progress(50, 100, 2.0)),
            R"({"downloaded":50,"total":100,"percent":50.0,"speed_bps":25,"remaining_secs":2})");
  // With zero elapsed time, speed and remaining both become 0 instead of dividing by zero; 1 of
  // 200 is 0.5 percent.
  EXPECT_EQ(download_progress_json(make_download_progress(1, 200, 0.0)),
            R"({"downloaded":1,"total":200,"percent":0.5,"speed_bps":0,"remaining_secs":0})");
  // With a zero total, percent is null rather than a division by zero.
  EXPECT_EQ(download_progress_json(make_download_progress(0, 0, 1.0)),
            R"({"downloaded":0,"total":0,"percent":null,"speed_bps":0,"remaining_secs":0})");
  // More bytes than the total (a second writer) are reported as they are.
  EXPECT_EQ(download_progress_json(make_download_progress(150, 100, 0.5)),
            R"({"downloaded":150,"total":100,"percent":150.0,"speed_bps":300,"remaining_secs":0})");
}

}  // namespace
}  // namespace launcher::download
