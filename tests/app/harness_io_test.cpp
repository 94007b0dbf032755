/*
 * Tests the harness's output and input pieces. AnswerFile writes one compact JSON object per line:
 * answers carry the raw id text with "ok" or "err", and events emitted through HeadlessApp carry
 * "event" and "payload". Lines must stay whole when several threads write at once, and when the
 * output is standard output shared with the logger's console lines. HeadlessApp has no window and
 * no folder picker, and writes opened URLs to standard error. parse_request_line turns a request
 * line into an id, a command and arguments, or into a bad-request record that keeps the id when it
 * can.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include <fstream>
#include <sstream>
#include <thread>

#include "harness/answer_file.h"
#include "harness/headless_app.h"
#include "harness/request_line.h"
#include "log/logger.h"
#include "support/temp_dir.h"
#include "support/temp_home.h"

namespace launcher::harness {
namespace {

using launcher::testing::TempDir;

// Returns the lines without their newline characters. A file that cannot be opened gives an empty
// vector.
std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The inner scope destroys the AnswerFile and the app before the file is read, so every line has
// been written out. The id is passed as raw JSON text and copied as is: "1", "null" and "\"x\""
// become 1, null and "x". Error text is escaped as a JSON string.
TEST(AnswerFile, WritesOneCompactObjectALine) {
  TempDir dir;
  auto path = dir.path() / "answers.jsonl";
  {
    auto out = std::make_shared<AnswerFile>(path.string());
    ASSERT_TRUE(out->is_open());
    HeadlessApp app(out);
    out->write_ok("1", R"({"total":1,"free":0})");
    out->write_err("null", "bad \"request\"\nline");
    ASSERT_TRUE(app.emit("install://progress", R"({"current":1,"total":2,"percent":50.0,"current_file":"a"})"));
    out->write_ok("\"x\"", "null");
  }
  EXPECT_EQ(read_lines(path),
            (std::vector<std::string>{
                R"({"id":1,"ok":{"total":1,"free":0}})",
                R"({"id":null,"err":"bad \"request\"\nline"})",
                R"({"event":"install://progress","payload":{"current":1,"total":2,"percent":50.0,"current_file":"a"}})",
                R"({"id":"x","ok":null})",
            }));
}

// Eight threads each write 300 lines, alternating events and answers, 2400 lines in all. Bytes
// from two writers mixing would either break the JSON of a line or change the line count, and both
// are checked.
TEST(AnswerFile, LinesOfConcurrentWritersStayWhole) {
  TempDir dir;
  auto path = dir.path() / "answers.jsonl";
  constexpr int kThreads = 8, kEach = 300;
  {
    auto out = std::make_shared<AnswerFile>(path.string());
    HeadlessApp app(out);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          if (i % 2 == 0) {
            // An ASSERT inside the thread's lambda only ends that thread's loop. The line count
            // below still reveals the missing lines.
            ASSERT_TRUE(app.emit("download://progress", "{\"n\":" + std::to_string(i) + "}"));
          } else {
            out->write_ok(std::to_string(t * kEach + i), "\"" + std::string(100, 'v') + "\"");
          }
        }
      });
    }
    for (auto& th : threads) th.join();
  }
  auto lines = read_lines(path);
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kEach));
  for (const auto& line : lines) {
    auto v = json::parse_value(line);
    ASSERT_TRUE(v && v->is_object()) << line;
  }
}

// Standard output is pointed at a file with dup2 and restored afterwards. Four threads log 10000
// console lines each while this thread writes 40000 answers to "-". Every captured line must be
// either the exact console line or a JSON object, and each kind must be counted exactly 40000
// times.
TEST(AnswerFile, OnStandardOutputItsLinesStayApartFromConsoleLines) {
  // "--out -" shares standard output with the console lines of the logger,
  // which other threads write at any moment.
  launcher::testing::TempHome home;
  TempDir dir;
  const auto captured = dir.path() / "stdout.txt";
  // Flushing first keeps output buffered before the switch out of the captured file.
  std::fflush(stdout);
  // The saved descriptor is what puts the real standard output back afterwards.
  const int saved_stdout = ::dup(STDOUT_FILENO);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved_stdout, 0);
  ASSERT_GE(file, 0);
  ::dup2(file, STDOUT_FILENO);
  ::close(file);
  constexpr int kLoggers = 4, kEach = 10000;
  {
    AnswerFile out("-");
    std::vector<std::thread> loggers;
    for (int t = 0; t < kLoggers; ++t) {
      loggers.emplace_back([] {
        for (int i = 0; i < kEach; ++i) log::log_message(log::LogLevel::Info, "test", "console line");
      });
    }
    for (int i = 0; i < kLoggers * kEach; ++i) out.write_ok(std::to_string(i), "null");
    for (std::thread& t : loggers) t.join();
  }
  // Flushing again pushes anything still buffered into the file before standard output is
  // restored.
  std::fflush(stdout);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);

  int answers = 0, console = 0;
  for (const std::string& line : read_lines(captured)) {
    // This is the exact line the logger prints at Info level for target "test"; anything else must
    // parse as an answer object.
    if (line == "\u2139\uFE0F [INFO] test: console line") {
      ++console;
    } else {
      auto v = json::parse_value(line);
      ASSERT_TRUE(v && v->is_object()) << line;
      ++answers;
    }
  }
  EXPECT_EQ(answers, kLoggers * kEach);
  EXPECT_EQ(console, kLoggers * kEach);
}

// window returns nullptr and pick_folder returns nullopt. open_url reports success and prints the
// text unchanged, space included, followed by a newline on standard error.
TEST(HeadlessApp, HasNoWindowAndNoPicker) {
  TempDir dir;
  HeadlessApp app(std::make_shared<AnswerFile>((dir.path() / "a").string()));
  EXPECT_EQ(app.window("main"), nullptr);
  EXPECT_EQ(app.pick_folder(), std::nullopt);
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(app.open_url("https://example.org/x y"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "https://example.org/x y\n");
}

// A missing "args" becomes {}, and a missing "id" becomes null. Extra keys are ignored, and
// non-object args such as [1] are kept as given. A null or missing "cmd" makes the line bad but
// keeps its id. A line that is not an object, is cut short, or is a bare number is bad with id
// null.
TEST(RequestLine, ReadsIdCommandAndArguments) {
  struct Case {
    const char* line;
    bool ok;
    const char* id_json;
    const char* command;
    const char* args_json;
  };
  const Case cases[] = {
      {R"({"id":1,"cmd":"get_log_dir","args":{}})", true, "1", "get_log_dir", "{}"},
      {R"({"cmd":"load_config","id":2})", true, "2", "load_config", "{}"},
      {R"({"cmd":"x"})", true, "null", "x", "{}"},
      {R"({"id":"a","cmd":"open_url","args":{"url":"u"},"more":1})", true, "\"a\"", "open_url", R"({"url":"u"})"},
      {R"({"id":3,"cmd":"open_url","args":[1]})", true, "3", "open_url", "[1]"},
      {R"({"id":4,"cmd":null})", false, "4", "", ""},
      {R"({"id":5})", false, "5", "", ""},
      {R"([{"id":6,"cmd":"x"}])", false, "null", "", ""},
      {R"({"id":7,"cmd":"x")", false, "null", "", ""},
      {"42", false, "null", "", ""},
  };
  for (const Case& c : cases) {
    ParsedRequest parsed = parse_request_line(c.line);
    EXPECT_EQ(parsed.ok, c.ok) << c.line;
    if (parsed.ok) {
      EXPECT_EQ(parsed.request.id_json, c.id_json) << c.line;
      EXPECT_EQ(parsed.request.command, c.command) << c.line;
      EXPECT_EQ(parsed.request.args.to_json(), c.args_json) << c.line;
    } else {
      EXPECT_EQ(parsed.bad.id_json, c.id_json) << c.line;
      EXPECT_FALSE(parsed.bad.message.empty()) << c.line;
    }
  }
}

}  // namespace
}  // namespace launcher::harness
