// launcher-harness driven as the page would drive the native side.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "json/writer.h"
#include "support/harness_driver.h"

namespace launcher::app {
namespace {

namespace fs = std::filesystem;
using launcher::testing::HarnessProcess;

// The harness has exited, so all three answers are already written. get_log_dir creates no folder,
// start_download with {} reports its missing key, and the wrongly cased Load_config is not found.
// Exactly one output line is written per request.
TEST(Harness, AnswersTheThreeRequestsOfTheExample) {
  HarnessProcess h;
  h.send_line(R"({"id":1,"cmd":"get_log_dir","args":{}})");
  h.send_line(R"({"id":2,"cmd":"start_download","args":{}})");
  h.send_line(R"({"id":3,"cmd":"Load_config","args":{}})");
  ASSERT_EQ(h.wait_exit(), 0);

  auto log_dir = h.wait_answer(1);
  ASSERT_TRUE(log_dir.ok) << log_dir.error;
  EXPECT_EQ(log_dir.json.as_string(), (h.data_home() / "VelmoraGameLauncher" / "logs").string());
  EXPECT_FALSE(fs::exists(h.data_home() / "VelmoraGameLauncher"));  // nothing logged, nothing created

  auto start = h.wait_answer(2);
  ASSERT_TRUE(start.answered);
  EXPECT_FALSE(start.ok);
  EXPECT_EQ(start.error,
            "invalid args `installPath` for command `start_download`: command start_download missing required key "
            "installPath");

  auto unknown = h.wait_answer(3);
  ASSERT_TRUE(unknown.answered);
  EXPECT_EQ(unknown.error, "Command Load_config not found");
  EXPECT_EQ(h.lines().size(), 3u);
}

// Seven lines are sent but only six answered, because the blank line gets no answer. The test
// expects the four bad-line answers as the first four output lines, in the order sent. Lines that
// are not objects, or do not parse, get id null; the others keep their id, even the string one.
// Request 10 shows that an extra top-level key does not stop a request.
TEST(Harness, BadRequestLinesAreAnsweredWithTheirIdOrNull) {
  HarnessProcess h;
  h.send_line("this is not json");
  h.send_line(R"([1,2,3])");
  h.send_line(R"({"id":7,"args":{}})");
  h.send_line(R"({"id":"eight","cmd":5})");
  h.send_line("");                                 // blank lines are skipped
  h.send_line(R"({"id":9,"cmd":"get_log_dir"})");  // no args: {}
  h.send_line(R"({"id":10,"cmd":"get_disk_info","args":{"path":"/"},"extra":true})");
  ASSERT_EQ(h.wait_exit(), 0);

  std::vector<std::string> lines = h.lines();
  ASSERT_EQ(lines.size(), 6u);
  // Returns the raw JSON text of a top-level field, or "(none)" when the line has no such field or
  // does not parse.
  auto field = [](const std::string& line, const char* key) {
    auto v = json::parse_value(line);
    EXPECT_TRUE(v) << line;
    const json::Value* f = v ? v->find(key) : nullptr;
    return f != nullptr ? f->to_json() : std::string("(none)");
  };
  EXPECT_EQ(field(lines[0], "id"), "null");
  EXPECT_EQ(field(lines[1], "id"), "null");
  EXPECT_EQ(field(lines[2], "id"), "7");
  EXPECT_EQ(field(lines[3], "id"), "\"eight\"");
  for (int i = 0; i < 4; ++i) EXPECT_NE(field(lines[i], "err"), "(none)") << lines[i];
  EXPECT_TRUE(h.wait_answer(9).ok);
  EXPECT_TRUE(h.wait_answer(10).ok) << h.wait_answer(10).error;
}

// Without a window or a picker, the window commands and choose_install_path answer null. open_url
// answers null and prints the URL plus a newline on the child's standard error.
TEST(Harness, IsHeadless) {
  HarnessProcess h;
  for (const char* command : {"window_minimize", "window_maximize", "window_close", "choose_install_path"}) {
    auto a = h.call(command);
    ASSERT_TRUE(a.ok) << command << ": " << a.error;
    EXPECT_EQ(a.value, "null") << command;
  }
  auto opened = h.call("open_url", R"({"url":"https://example.org/news?id=1"})");
  ASSERT_TRUE(opened.ok) << opened.error;
  EXPECT_EQ(opened.value, "null");
  ASSERT_EQ(h.wait_exit(), 0);
  EXPECT_NE(h.stderr_text().find("https://example.org/news?id=1\n"), std::string::npos) << h.stderr_text();
}

// Spinning threads, four per hardware thread, keep the driver's collector threads short of
// processor time. A round counts as incomplete when the captured standard error is anything other
// than the URL and a newline once the exit has been seen.
TEST(Harness, ItsStandardErrorIsCompleteOnceItHasExited) {
  // The driver collects the child's output on threads of its own. Once the exit
  // has been seen, everything the harness wrote must be there, however far
  // behind those threads are: busy threads beside them make them lag, as a
  // loaded machine does.
  std::atomic<bool> stop{false};
  std::vector<std::thread> busy;
  // With hardware_concurrency() reporting 0 the count is taken as 1, so at least four spinning
  // threads run.
  for (unsigned i = 0; i < 4 * std::max(1u, std::thread::hardware_concurrency()); ++i) {
    busy.emplace_back([&stop] {
      while (!stop) {
      }
    });
  }
  const std::string url = "https://example.org/news?id=1";
  int incomplete = 0;
  for (int round = 0; round < 20; ++round) {
    HarnessProcess h;
    h.send("open_url", R"({"url":")" + url + R"("})");
    EXPECT_EQ(h.wait_exit(), 0);
    if (h.stderr_text() != url + "\n") ++incomplete;
  }
  // The spinning threads only stop when the flag is set, so it must be set before they are joined.
  stop = true;
  for (std::thread& t : busy) t.join();
  EXPECT_EQ(incomplete, 0);
}

// XDG_DATA_HOME is set only in the child's environment, and the answered logs folder must sit
// under it.
TEST(Harness, FoldersFollowXdgDataHome) {
  launcher::testing::TempDir data;
  launcher::testing::HarnessOptions options;
  options.env = {{"XDG_DATA_HOME", data.path().string()}};
  HarnessProcess h(options);
  auto a = h.call("get_log_dir");
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.json.as_string(), (data.path() / "VelmoraGameLauncher" / "logs").string());
}

// Requests alternate by parity: odd i sends get_disk_info and even i sends window_maximize, which
// ignores the path. A timeout of 0 on wait_answer checks that all 200 answers were already written
// when the harness exited.
TEST(Harness, ManyRequestsAreAllAnsweredBeforeTheExit) {
  HarnessProcess h;
  constexpr int kRequests = 200;
  for (int i = 0; i < kRequests; ++i) h.send(i % 2 ? "get_disk_info" : "window_maximize", R"({"path":"/"})");
  ASSERT_EQ(h.wait_exit(), 0);
  EXPECT_EQ(h.lines().size(), static_cast<std::size_t>(kRequests));
  for (int id = 1; id <= kRequests; ++id) EXPECT_TRUE(h.wait_answer(id, std::chrono::milliseconds(0)).ok) << id;
}

// The command runs through the shell with input, output and errors sent to /dev/null. std::system
// returns a wait status, which WIFEXITED and WEXITSTATUS decode; exit code 2 is expected.
TEST(Harness, RejectsAMissingOutputOption) {
  // Started by hand: the driver always passes --out.
  std::string command = std::string(LAUNCHER_HARNESS_PATH) + " < /dev/null > /dev/null 2>&1";
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace launcher::app
