/*
 * Tests log_message, which prints an icon line to standard output and appends a timestamped line
 * to a day file in the logs folder under the user data directory. The file path is chosen from the
 * local date of the first line and remembered until forget_log_path, which the fixture calls
 * before and after each test along with restoring the real clock; TZ is pinned to UTC so fake
 * clock times are also the expected local times. The tests show a broken console, a blocked folder
 * or a FIFO at the file path losing only that output while the call still returns.
 */
#include "log/logger.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "log/log_line.h"
#include "log/logger_testing.h"
#include "platform/known_folders.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace launcher::log {
namespace {

namespace fs = std::filesystem;
using launcher::testing::ScopedEnv;
using launcher::testing::TempHome;
using namespace std::chrono;

// A clock the test sets by hand (the logger's clock hook takes a plain function).
std::atomic<std::int64_t> fake_now_ms{0};
// Atomic because the FIFO test calls log_message, and so this clock, from another thread.
system_clock::time_point fake_now() { return system_clock::time_point(milliseconds(fake_now_ms.load())); }

// Milliseconds since the epoch of a UTC wall-clock time.
std::int64_t utc_ms(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms) {
  // sys_days gives midnight of the date and the time of day is added in ms: 23:59:59.500 adds
  // (23*60+59)*60+59 = 86399 s, so 86399500 ms.
  auto date = sys_days(year(y) / month(mo) / day(d));
  return duration_cast<milliseconds>(date.time_since_epoch()).count() + ((h * 60 + mi) * 60 + s) * 1000LL + ms;
}

std::string read_file(const fs::path& path) {
  // Read in binary so line endings compare byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LoggerTest : public ::testing::Test {
 protected:
  // The remembered path would otherwise carry over from an earlier test.
  void SetUp() override { log::testing::forget_log_path(); }
  void TearDown() override {
    log::testing::set_clock(nullptr);
    log::testing::forget_log_path();
  }

  fs::path logs() const { return home_.data_home() / "VelmoraGameLauncher" / "logs"; }

  TempHome home_;
  // With TZ at UTC the local timestamps equal the fake UTC times.
  ScopedEnv utc_{"TZ", "UTC"};
};

TEST_F(LoggerTest, FileIsNamedAfterTheDayOfTheFirstLine) {
  log::testing::set_clock(fake_now);
  fake_now_ms = utc_ms(2026, 3, 1, 23, 59, 59, 500);
  log_message(LogLevel::Info, "download", "before midnight");
  fake_now_ms = utc_ms(2026, 3, 2, 0, 0, 0, 250);
  // The second line falls on the next day but goes to the same file, because the path was fixed by
  // the first line.
  log_message(LogLevel::Error, "download", "after midnight");

  EXPECT_EQ(read_file(logs() / "launcher_2026-03-01.log"),
            "2026-03-01 23:59:59.500 [INFO] [download] before midnight\n"
            "2026-03-02 00:00:00.250 [ERROR] [download] after midnight\n");
  EXPECT_FALSE(fs::exists(logs() / "launcher_2026-03-02.log"));
}

TEST_F(LoggerTest, LinesHaveTheirForms) {
  struct Case {
    LogLevel level;
    const char* console;
    const char* file;
  };
  // Console lines carry an icon, the level and "area: text"; file lines carry date, time to the
  // millisecond, and level and area in brackets.
  const Case cases[] = {
      {LogLevel::Info, "\u2139\uFE0F [INFO] config: text", "2026-07-04 09:05:03.007 [INFO] [config] text"},
      {LogLevel::Warn, "\u26A0\uFE0F [WARN] config: text", "2026-07-04 09:05:03.007 [WARN] [config] text"},
      {LogLevel::Error, "\u274C [ERROR] config: text", "2026-07-04 09:05:03.007 [ERROR] [config] text"},
  };
  log::testing::set_clock(fake_now);
  // 7 ms and a fraction: the fraction is cut off, not rounded.
  fake_now_ms = utc_ms(2026, 7, 4, 9, 5, 3, 7);
  for (const Case& c : cases) {
    ::testing::internal::CaptureStdout();
    log_message(c.level, "config", "text");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(c.console) + "\n");
  }
  std::string expected;
  for (const Case& c : cases) expected += std::string(c.file) + "\n";
  EXPECT_EQ(read_file(logs() / "launcher_2026-07-04.log"), expected);

  auto just_before_eight_ms =
      system_clock::time_point(milliseconds(utc_ms(2026, 7, 4, 9, 5, 3, 7))) + microseconds(999);
  auto local = to_local_time(just_before_eight_ms);
  EXPECT_EQ(local.millisecond, 7);
}

TEST_F(LoggerTest, MessageWithLineBreakIsWrittenUnchanged) {
  log::testing::set_clock(fake_now);
  fake_now_ms = utc_ms(2026, 1, 2, 3, 4, 5, 60);
  // The message is not escaped, so its line break splits the entry over two file lines.
  log_message(LogLevel::Info, "install", "first\nsecond");
  EXPECT_EQ(read_file(logs() / "launcher_2026-01-02.log"), "2026-01-02 03:04:05.060 [INFO] [install] first\nsecond\n");
}

TEST_F(LoggerTest, FileNamedLogsBlocksTheFolderOnEveryCallUntilItIsGone) {
  fs::create_directories(logs().parent_path());
  // A regular file stands where the logs folder must be, so making the folder fails.
  std::ofstream(logs()) << "not a folder";

  ::testing::internal::CaptureStdout();
  log_message(LogLevel::Info, "game", "one");
  log_message(LogLevel::Info, "game", "two");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\u2139\uFE0F [INFO] game: one\n\u2139\uFE0F [INFO] game: two\n");
  // While the folder cannot be made no path is remembered, and the blocking file is left
  // untouched.
  EXPECT_FALSE(log::testing::log_path().has_value());
  EXPECT_EQ(read_file(logs()), "not a folder");

  // Each call tries again: once the file is gone the folder is made.
  fs::remove(logs());
  log_message(LogLevel::Info, "game", "three");
  ASSERT_TRUE(log::testing::log_path().has_value());
  std::string text = read_file(*log::testing::log_path());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO\] \[game\] three\n)")))
      << text;
}

TEST_F(LoggerTest, DeletedLogsFolderIsNotMadeAgain) {
  log_message(LogLevel::Info, "config", "first");
  auto path = log::testing::log_path();
  ASSERT_TRUE(path.has_value());
  ASSERT_TRUE(fs::exists(*path));

  // Once a path is remembered, the removed folder is not made again: the line is lost and the
  // remembered path stays the same.
  fs::remove_all(logs());
  log_message(LogLevel::Info, "config", "lost");
  EXPECT_FALSE(fs::exists(logs()));
  EXPECT_EQ(log::testing::log_path(), path);
}

TEST_F(LoggerTest, LinesOfConcurrentCallersStayWhole) {
  // 8 threads of 200 lines give 1600; a line cut or merged by another writer would fail the
  // pattern or change the count.
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        log_message(LogLevel::Info, "download", "thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  std::string console = ::testing::internal::GetCapturedStdout();

  ASSERT_TRUE(log::testing::log_path().has_value());
  std::istringstream file(read_file(*log::testing::log_path()));
  std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[INFO\] \[download\] thread \d line \d+)");
  int count = 0;
  for (std::string line; std::getline(file, line); ++count) ASSERT_TRUE(std::regex_match(line, form)) << line;
  EXPECT_EQ(count, kThreads * kLines);
  EXPECT_EQ(std::count(console.begin(), console.end(), '\n'), kThreads * kLines);
}

TEST_F(LoggerTest, ConsoleThatNobodyReadsLosesOnlyTheConsoleLine) {
  // Standard output is a pipe whose reader has gone: writing to it fails (and,
  // unless the writer takes care, the broken pipe ends the process).
  int pipe_fds[2];
  // Only the write end stays open, so writes to standard output fail with a broken pipe.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  // Flushed first so earlier buffered output is not sent into the pipe.
  std::fflush(stdout);
  const int saved_stdout = ::dup(STDOUT_FILENO);
  ::dup2(pipe_fds[1], STDOUT_FILENO);
  ::close(pipe_fds[1]);
  log_message(LogLevel::Info, "config", "nobody reads the console");
  std::fflush(stdout);
  // The failed write leaves an error flag on stdout; clearing it keeps that state from outliving
  // the restore.
  std::clearerr(stdout);
  ::dup2(saved_stdout, STDOUT_FILENO);
  ::close(saved_stdout);

  ASSERT_TRUE(log::testing::log_path());
  // The file still gets the line although the console write failed.
  EXPECT_NE(read_file(*log::testing::log_path()).find("[INFO] [config] nobody reads the console\n"), std::string::npos);
}

TEST_F(LoggerTest, AFifoAtTheLogFilesPathLosesTheLineWithoutWaiting) {
  // A FIFO nobody reads blocks a plain open; one that is full blocks a plain write.
  struct Case {
    const char* name;
    bool fill_with_a_reader;
  };
  for (const Case& c : {Case{"no reader", false}, Case{"a reader that reads nothing", true}}) {
    log::testing::forget_log_path();
    log::testing::set_clock(fake_now);
    fake_now_ms = utc_ms(2026, 1, 2, 3, 4, 5, 60);
    const fs::path path = logs() / "launcher_2026-01-02.log";
    fs::create_directories(logs());
    fs::remove(path);
    // The FIFO takes the file name the logger will pick for the fake date.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // A nonblocking reader must exist first, or the nonblocking write-only open below fails
    // instead of giving a descriptor.
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    if (c.fill_with_a_reader) {
      const int filler = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
      const std::string block(4096, 'x');
      // Writes until the FIFO buffer is full and write stops succeeding.
      while (::write(filler, block.data(), block.size()) > 0) {
      }
      ::close(filler);
    } else {
      ::close(reader);
    }

    ::testing::internal::CaptureStdout();
    // Run on another thread with a 30 s bound, so a blocked call shows as a timeout rather than a
    // hung test.
    auto call = std::async(std::launch::async, [] { log_message(LogLevel::Info, "game", "into a fifo"); });
    const bool returned = call.wait_for(seconds(30)) == std::future_status::ready;
    // Lets a blocked call go, so that a failing test still ends.
    const int drain = c.fill_with_a_reader ? reader : ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    char buffer[4096];
    while (call.wait_for(milliseconds(10)) != std::future_status::ready) {
      (void)!::read(drain, buffer, sizeof buffer);
    }
    ::close(drain);
    // The console line is printed even though the file line was lost.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\u2139\uFE0F [INFO] game: into a fifo\n") << c.name;

    EXPECT_TRUE(returned) << c.name << ": the call waited on the FIFO";
    EXPECT_TRUE(fs::is_fifo(path)) << c.name;
  }
}

TEST_F(LoggerTest, LogDirFollowsTheDataHomeAndCreatesNothing) {
  // log_dir only computes the path: the data home still does not exist afterwards.
  EXPECT_EQ(log_dir(), logs().string());
  EXPECT_EQ(platform::user_data_dir(), home_.data_home() / "VelmoraGameLauncher");
  EXPECT_FALSE(fs::exists(home_.data_home()));

  ScopedEnv data("XDG_DATA_HOME", (home_.path() / "data").string());
  EXPECT_EQ(log_dir(), (home_.path() / "data" / "VelmoraGameLauncher" / "logs").string());
  // Relative values are not valid base directories and are ignored.
  ScopedEnv relative("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(log_dir(), logs().string());
}

}  // namespace
}  // namespace launcher::log
