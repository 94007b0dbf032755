// load_config driven through launcher-harness against a local HTTPS service,
// and the application-id slot of the built executables.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "placeholder_text.h"
#include "sample_config.h"
#include "support/harness_driver.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/test_http_server.h"

#ifndef LAUNCHER_HARNESS_PATH
#error "LAUNCHER_HARNESS_PATH must name the launcher-harness executable"
#endif
#ifndef SLOT_BINARIES
#error "SLOT_BINARIES must list the built executables that carry the slot"
#endif

namespace launcher::config {
namespace {

namespace fs = std::filesystem;
using testing::HarnessOptions;
using testing::HarnessProcess;
using testing::TestHttpServer;
using testing::TestReply;

// The configuration endpoint path. The harness is expected to append ?app_id= and the id to it.
constexpr std::string_view kPath = "/quarn/v1/ucenter/api/other/pc-downloader.php";

// In one read: the built executables are tens of megabytes, and a byte at a
// time through a sanitizer build's stream took minutes on a loaded machine.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  // If the size cannot be read, the buffer starts empty and nothing is read. The slot test then
  // fails on the empty content.
  const std::uintmax_t size = fs::file_size(path, error);
  std::string content(error ? 0 : static_cast<std::size_t>(size), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  // Trims to the bytes the read actually delivered, in case the file was shorter than its reported
  // size.
  content.resize(static_cast<std::size_t>(in.gcount()));
  return content;
}

std::vector<std::size_t> offsets_of(const std::string& haystack, const std::string& needle) {
  std::vector<std::size_t> found;
  const std::boyer_moore_horspool_searcher searcher(needle.begin(), needle.end());
  for (auto at = std::search(haystack.begin(), haystack.end(), searcher); at != haystack.end();
       at = std::search(at + 1, haystack.end(), searcher)) {
    found.push_back(static_cast<std::size_t>(at - haystack.begin()));
  }
  return found;
}

// The lines of a text that contain the marker, from the marker on.
std::vector<std::string> lines_from(const std::string& text, const std::string& marker) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Keeps each matching line from the marker on, dropping whatever prefix the log file writes
    // before it.
    if (auto at = line.find(marker); at != std::string::npos) lines.push_back(line.substr(at));
  }
  return lines;
}

// The console lines of the "config" target from their level on ("[INFO] config: ...").
std::vector<std::string> config_lines(const std::string& console) {
  std::vector<std::string> lines;
  std::istringstream in(console);
  for (std::string line; std::getline(in, line);) {
    const std::size_t target = line.find("] config: ");
    // Searches back from the target for the '[' that opens the level tag, so the line starts at
    // "[INFO]" or "[ERROR]".
    if (target != std::string::npos) lines.push_back(line.substr(line.rfind('[', target)));
  }
  return lines;
}

class LoadConfigHarnessTest : public ::testing::Test {
 protected:
  HarnessOptions options_for(const TestHttpServer& server) const {
    HarnessOptions options;
    // Points the harness at the test server and at the test CA, so that it accepts the server's
    // certificate.
    options.args = {"--config-url", server.url(kPath), "--ca-file", testing::test_certificates().ca_file.string()};
    return options;
  }

  std::string request_url(std::string_view app_id = "30350") const {
    // The default 30350 is the test id the harness is expected to use when the slot holds no valid
    // id.
    return server_.url(std::string(kPath) + "?app_id=" + std::string(app_id));
  }

  TestHttpServer server_;
};

TEST_F(LoadConfigHarnessTest, AnswersTheRecordFromALocalHttpsService) {
  server_.reply_with(TestReply::with_body(200, std::string(testing::kSampleConfig), "application/json"));
  HarnessProcess harness(options_for(server_));

  testing::Answer answer = harness.call("load_config");
  // The answer is checked only after the harness has exited with status 0, so its console output
  // and log files are complete.
  ASSERT_EQ(harness.wait_exit(), 0);

  ASSERT_TRUE(answer.answered) << answer.error;
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.value, testing::kSampleReply);

  // The same four messages are expected on the console with a "[INFO] config: " prefix and in the
  // log files with "[INFO] [config] ".
  const std::vector<std::string> messages = {
      "app_id 未被替换（开发模式），使用测试 ID 30350",
      "请求配置 API: " + request_url() + " (app_id=30350)",
      "配置加载成功: 星辰 Café (g-100)",
      "使用 API 配置: 星辰 Café v1.2.3",
  };
  std::vector<std::string> console;
  for (const std::string& message : messages) console.push_back("[INFO] config: " + message);
  EXPECT_EQ(config_lines(harness.stdout_text()), console);

  const fs::path logs = harness.data_home() / "VelmoraGameLauncher" / "logs";
  ASSERT_TRUE(fs::is_directory(logs));
  std::string file_text;
  // Every file in the log directory is concatenated, so the test does not depend on the log file's
  // name.
  for (const auto& entry : fs::directory_iterator(logs)) file_text += read_file(entry.path());
  std::vector<std::string> file_lines;
  for (const std::string& message : messages) file_lines.push_back("[INFO] [config] " + message);
  EXPECT_EQ(lines_from(file_text, "[INFO] [config] "), file_lines);
}

TEST_F(LoadConfigHarnessTest, StatusFailureIsTheAnswerAndTheErrorLine) {
  HarnessProcess harness(options_for(server_));  // the server answers an empty 404

  testing::Answer answer = harness.call("load_config");
  ASSERT_EQ(harness.wait_exit(), 0);

  const std::string message = "服务器返回错误 404 Not Found（app_id=30350，URL=" + request_url() + "）";
  ASSERT_TRUE(answer.answered);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, message);
  const std::vector<std::string> console = config_lines(harness.stdout_text());
  // Expects three console lines, the third being the failure. The same message must also be the
  // call's error.
  ASSERT_EQ(console.size(), 3u);
  EXPECT_EQ(console[2], "[ERROR] config: 配置加载失败: " + message);
}

// A packaging step finds the slot by searching the file for the placeholder:
// it must stand exactly once in every executable that carries the slot.
TEST(AppIdSlotTest, PlaceholderStandsOnceInEachBuiltExecutable) {
  const std::string placeholder = testing::placeholder_text();
  // SLOT_BINARIES expands to a comma-separated list of path strings.
  const std::vector<std::string> binaries = {SLOT_BINARIES};
  for (const std::string& binary : binaries) {
    const std::string content = read_file(binary);
    ASSERT_FALSE(content.empty()) << binary;
    // Exactly one occurrence is required, so that the packaging search is unambiguous.
    EXPECT_EQ(offsets_of(content, placeholder).size(), 1u) << binary;
  }
}

class RewrittenSlotTest : public LoadConfigHarnessTest {
 protected:
  // A copy of the harness whose slot holds these 28 bytes.
  fs::path harness_with_slot(const std::string& slot) {
    EXPECT_EQ(slot.size(), 28u);
    std::string content = read_file(LAUNCHER_HARNESS_PATH);
    std::vector<std::size_t> at = offsets_of(content, testing::placeholder_text());
    EXPECT_EQ(at.size(), 1u);
    // Overwrites the placeholder bytes in place with a slot of the same length, so the file size
    // does not change.
    content.replace(at.at(0), slot.size(), slot);
    fs::path copy = dir_.path() / "launcher-harness";
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << content;
    // owner_all gives the copy execute permission so that it can be launched.
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
  }

  testing::TempDir dir_;
};

TEST_F(RewrittenSlotTest, RequestCarriesTheWrittenIdOrTheTestId) {
  server_.reply_with(TestReply::with_body(200, std::string(testing::kSampleConfig), "application/json"));
  const std::string fallback = "，回退到测试 ID 30350";
  struct Row {
    std::string slot;
    std::string app_id;
    std::string line;
  };
  // A five-digit id padded with NULs is expected to be used. Four digits, a letter, or 28 nines
  // are expected to log an error and fall back to 30350.
  const Row rows[] = {
      {std::string("12345") + std::string(23, '\0'), "12345", "[INFO] config: 解析 app_id: 12345"},
      {std::string("1234") + std::string(24, '\0'), "30350",
       "[ERROR] config: 注入槽内容非法（应为 5 位纯数字），实际: \"1234\"" + fallback},
      {std::string("12a45") + std::string(23, '\0'), "30350",
       "[ERROR] config: 注入槽内容非法（应为 5 位纯数字），实际: \"12a45\"" + fallback},
      {std::string(28, '9'), "30350",
       "[ERROR] config: 注入槽内容非法（应为 5 位纯数字），实际: \"" + std::string(28, '9') + "\"" + fallback},
  };
  for (const Row& row : rows) {
    HarnessOptions options = options_for(server_);
    options.executable = harness_with_slot(row.slot);
    // Counting requests before and after checks that each run makes exactly one request, carrying
    // the expected app_id.
    const std::size_t requests_before = server_.request_count();
    HarnessProcess harness(options);

    testing::Answer answer = harness.call("load_config");
    ASSERT_EQ(harness.wait_exit(), 0);

    ASSERT_TRUE(answer.ok) << answer.error;
    EXPECT_EQ(answer.value, testing::kSampleReply);
    const std::string output = harness.stdout_text();
    std::vector<std::string> lines = config_lines(output);
    ASSERT_FALSE(lines.empty()) << output;
    EXPECT_EQ(lines[0], row.line) << output;
    ASSERT_EQ(server_.request_count(), requests_before + 1);
    EXPECT_EQ(server_.requests().back().target, std::string(kPath) + "?app_id=" + row.app_id);
  }
}

}  // namespace
}  // namespace launcher::config
