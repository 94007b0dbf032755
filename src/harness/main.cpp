// launcher-harness: the real dispatcher and command table without a window.
// Requests come on standard input, one JSON object a line; answers and events
// go to the --out file, one JSON object a line.

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "app/app_state.h"
#include "app/invoke.h"
#include "app/termination_save.h"
#include "download/download_context.h"
#include "harness/answer_file.h"
#include "harness/headless_app.h"
#include "harness/request_line.h"
#include "installer/game_process.h"
#include "net/net_settings.h"
#include "runtime/runtime.h"

namespace launcher::harness {
namespace {

constexpr const char* kUsage =
    "usage: launcher-harness --out FILE|- [--config-url URL] [--ca-file PATH] [--close-grace-ms N]\n";

struct Options {
  std::string out;
  std::optional<std::string> config_url;
  std::optional<std::string> ca_file;
  std::optional<std::chrono::milliseconds> close_grace;
};

// Accepts only a whole, non-negative decimal number. Text such as "12ms", "-5" or a value out of
// the range of long long (strtoll sets errno) gives nullopt.
std::optional<std::chrono::milliseconds> parse_milliseconds(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // On empty text, strtoll leaves end on the terminating NUL, so the empty case needs its own
  // test.
  if (text.empty() || *end != '\0' || errno != 0 || value < 0) return std::nullopt;
  return std::chrono::milliseconds(value);
}

// Arguments come as name and value pairs, and a repeated name keeps its last value. An unknown
// name, a bad millisecond count or a missing --out fails the whole parse, and run then prints the
// usage.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    // A name given last, without a value, fails the parse.
    if (i + 1 >= argc) return std::nullopt;
    std::string value = argv[++i];
    if (name == "--out") {
      options.out = value;
    } else if (name == "--config-url") {
      options.config_url = value;
    } else if (name == "--ca-file") {
      options.ca_file = value;
    } else if (name == "--close-grace-ms") {
      options.close_grace = parse_milliseconds(value);
      if (!options.close_grace) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (options.out.empty()) return std::nullopt;
  return options;
}

// Requests delivered and not yet answered.
class PendingAnswers {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    // The last answer wakes wait_until_none.
    if (--count_ == 0) none_left_.notify_all();
  }
  void wait_until_none() {
    std::unique_lock lock(mutex_);
    none_left_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable none_left_;
  std::size_t count_ = 0;
};

// Answers one request into the file, exactly once. A responder dropped without
// an answer still answers, so that the end of input never waits forever.
class FileResponder : public app::Responder {
 public:
  FileResponder(std::shared_ptr<AnswerFile> out, std::string id_json, std::shared_ptr<PendingAnswers> pending)
      : out_(std::move(out)), id_json_(std::move(id_json)), pending_(std::move(pending)) {
    // The request counts as pending from the moment its responder exists, so an answer given later
    // from another thread is still awaited.
    pending_->add();
  }
  ~FileResponder() override {
    // A responder dropped without an answer still sends one answer and still calls done(), so the
    // wait at the end of input cannot hang on it.
    if (!answered_) reject("the command ended without an answer");
  }

  void resolve(std::string json_value) override {
    // A second answer is ignored, so each request counts down exactly once.
    if (answered_) return;
    answered_ = true;
    out_->write_ok(id_json_, json_value);
    pending_->done();
  }
  void reject(std::string message) override {
    if (answered_) return;
    answered_ = true;
    out_->write_err(id_json_, message);
    pending_->done();
  }

 private:
  std::shared_ptr<AnswerFile> out_;
  std::string id_json_;
  std::shared_ptr<PendingAnswers> pending_;
  bool answered_ = false;
};

// An empty line is blank as well; only spaces, tabs and carriage returns are skipped.
bool is_blank(const std::string& line) { return line.find_first_not_of(" \t\r") == std::string::npos; }

int run(int argc, char** argv) {
  auto options = parse_options(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // These settings are made before any command runs.
  if (options->config_url) net::set_config_api_url_override(*options->config_url);
  if (options->ca_file) net::set_extra_ca_file(*options->ca_file);
  if (options->close_grace) installer::set_close_grace(*options->close_grace);

  auto out = std::make_shared<AnswerFile>(options->out);
  if (!out->is_open()) {
    std::fprintf(stderr, "launcher-harness: cannot open %s\n", options->out.c_str());
    return 1;
  }
  auto app = std::make_shared<HeadlessApp>(out);
  auto pending = std::make_shared<PendingAnswers>();
  app::AppState state;
  app::save_download_on_termination(state);

  for (std::string line; std::getline(std::cin, line);) {
    if (is_blank(line)) continue;
    ParsedRequest parsed = parse_request_line(line);
    if (!parsed.ok) {
      // A bad line is answered directly, without a responder, so it never counts as pending.
      out->write_err(parsed.bad.id_json, parsed.bad.message);
      continue;
    }
    Request& request = parsed.request;
    auto responder = std::make_shared<FileResponder>(out, request.id_json, pending);
    // The handler may keep the shared responder and answer later. A false return means no command
    // has that name, and the request is rejected at once.
    if (!app::invoke_handler(request.command, std::move(request.args), responder, app, state)) {
      responder->reject(app::command_not_found_text(request.command));
    }
  }

  // At the end of input, the run waits for the answers of every delivered request, including those
  // answered asynchronously.
  pending->wait_until_none();
  // Every C stream is flushed here, because std::_Exit below neither flushes streams nor runs
  // destructors.
  std::fflush(nullptr);
  // Work still running after the last answer (a download loop) is abandoned,
  // as when the window closes (its plan saved first): leave without running
  // static destructors under it.
  if (!runtime::wait_idle(std::chrono::milliseconds(0))) {
    (void)download::save_active_download(*state.active_download);
    // The process exits without returning, so no static destructor runs under work that is still
    // going.
    std::_Exit(0);
  }
  return 0;
}

}  // namespace
}  // namespace launcher::harness

int main(int argc, char** argv) { return launcher::harness::run(argc, argv); }
