#pragma once
// Drives launcher-harness as a child process with a home of its own:
//
//   HarnessProcess h;                                  // fresh HOME, no XDG variables
//   Answer a = h.call("get_disk_info", R"({"path":"/"})");
//   ASSERT_TRUE(a.ok) << a.error;                      // a.value: compact JSON text, a.json: parsed
//   auto done = h.wait_event("download://complete");   // the event (done->json: payload), or none
//
//   HarnessOptions o;                                  // fill fields one by one: g++ 12 warns
//   o.args = {"--config-url", url};                    // about designated initializers that
//   HarnessProcess h2(o);                              // leave members out
//
// Requests go to the child's standard input, which stays open until close_input()
// or the end of the object, so that detached work can go on sending events.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "json/value.h"
#include "support/temp_dir.h"

namespace launcher::testing {

// How long the driver waits for an answer, an event or the exit: far longer
// than a working harness needs, even a sanitizer build on a loaded machine.
inline constexpr std::chrono::milliseconds kHarnessTimeout{120000};

struct HarnessOptions {
  // Extra command-line options, e.g. {"--config-url", url, "--ca-file", pem}.
  std::vector<std::string> args;
  // Environment of the child on top of the test's own; HOME is set to home()
  // and the XDG base-directory variables are removed before these apply.
  std::vector<std::pair<std::string, std::string>> env;
  // The child's HOME; default: a fresh folder that is removed at the end.
  std::optional<std::filesystem::path> home;
  // Another build of the harness to run (a copy with a rewritten slot, say).
  std::optional<std::filesystem::path> executable;

  // Sets the variable `name` in env unless the test has given it already.
  void set_env_default(const std::string& name, const std::string& value);
};

struct Answer {
  bool answered = false;  // false: no answer within the timeout (error says why)
  bool ok = false;        // {"ok":...} rather than {"err":...}
  std::string value;      // the compact JSON text of "ok"
  json::Value json;       // the same, parsed
  std::string error;      // the text of "err"
};

struct Event {
  std::string name;
  std::string payload;  // compact JSON text
  json::Value json;     // the same, parsed
};

class HarnessProcess {
 public:
  explicit HarnessProcess(HarnessOptions options = {});
  ~HarnessProcess();  // closes the input, waits for the exit (kills after the timeout)
  HarnessProcess(const HarnessProcess&) = delete;
  HarnessProcess& operator=(const HarnessProcess&) = delete;

  // Sends {"id":N,"cmd":CMD,"args":ARGS} with the next id and returns the id.
  int send(std::string_view cmd, std::string_view args_json = "{}");
  // Sends one line as it stands (a line break is added).
  void send_line(std::string_view line);

  Answer wait_answer(int id, std::chrono::milliseconds timeout = kHarnessTimeout);
  Answer call(std::string_view cmd, std::string_view args_json = "{}",
              std::chrono::milliseconds timeout = kHarnessTimeout);

  // The next event of this name that no earlier wait_event returned.
  std::optional<Event> wait_event(std::string_view name, std::chrono::milliseconds timeout = kHarnessTimeout);
  // Every event of this name read so far.
  std::vector<Event> events(std::string_view name);
  // Every line of the answer file read so far, in order.
  std::vector<std::string> lines();

  // Ends the input; the harness answers what is left and exits.
  void close_input();
  // Closes the input and waits for the exit: the exit code, or none after the
  // timeout. After an exit the captured standard output and error are complete.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = kHarnessTimeout);
  // Ends the harness at once with SIGKILL, as a crash or a power cut would, and
  // returns when it is gone.
  void kill_now();
  // Sends SIGTERM, as a logout or a service manager would, and waits for the
  // exit: the exit code (128 + the signal when it ended by one), or none when it
  // did not end within the timeout (it is then killed).
  std::optional<int> terminate(std::chrono::milliseconds timeout = kHarnessTimeout);

  std::string stdout_text();
  std::string stderr_text();

  const std::filesystem::path& home() const { return home_; }
  // $HOME/.local/share: Local AppData of the harness.
  std::filesystem::path data_home() const { return home_ / ".local" / "share"; }
  const std::filesystem::path& answer_file() const { return answer_path_; }

 private:
  void start(HarnessOptions options);
  // Reads what the answer file gained since the last look; false when nothing new.
  bool read_new_lines();
  bool exited();
  // Lets the output readers take what is left in the pipes, then ends them.
  void finish_capture();
  // Waits until found() or the timeout, reading the file as it grows.
  template <class Found>
  bool wait_for(std::chrono::milliseconds timeout, Found found);

  TempDir dir_;
  std::filesystem::path home_;
  std::filesystem::path answer_path_;
  int pid_ = -1;
  std::optional<int> exit_code_;
  int stdin_fd_ = -1;
  int answer_fd_ = -1;
  int next_id_ = 1;

  std::string partial_line_;
  std::vector<std::string> lines_;
  std::map<std::string, std::size_t, std::less<>> events_taken_;

  struct Captured {
    std::mutex mutex;
    std::string text;
  };
  Captured stdout_, stderr_;
  std::atomic<bool> stop_capture_{false};
  std::thread stdout_reader_, stderr_reader_;
};

}  // namespace launcher::testing
