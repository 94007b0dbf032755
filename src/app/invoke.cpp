#include "app/invoke.h"

#include <exception>

#include "app/command_table.h"
#include "runtime/runtime.h"

namespace launcher::app {
namespace {

// The one command that is answered on the delivering thread: a folder lookup
// that writes nothing, so delivery never waits for the worker pool.
constexpr std::string_view kAnsweredAtOnce = "get_log_dir";

void answer(Responder& responder, command::CommandOutcome outcome) {
  if (outcome) {
    responder.resolve(std::move(outcome).value());
  } else {
    responder.reject(outcome.error());
  }
}

// Runs the body and answers exactly once, also when the body throws.
void run_and_answer(const CommandEntry& entry, const json::Value& args, Responder& responder,
                    std::shared_ptr<command::AppHandle> app, AppState& state) {
  command::CommandOutcome outcome = util::fail(std::string(entry.name) + ": the command failed");
  try {
    CommandCall call{CommandArgs(entry.name, args), std::move(app), state};
    outcome = entry.run(call);
  } catch (const std::exception& e) {
    outcome = util::fail(std::string(entry.name) + ": " + e.what());
  } catch (...) {
  }
  answer(responder, std::move(outcome));
}

}  // namespace

bool invoke_handler(std::string_view name, json::Value args, std::shared_ptr<Responder> responder,
                    std::shared_ptr<command::AppHandle> app, AppState& state) {
  const CommandEntry* entry = find_command(name);
  if (entry == nullptr) return false;
  if (entry->name == kAnsweredAtOnce) {
    run_and_answer(*entry, args, *responder, std::move(app), state);
    return true;
  }
  // The task owns the request and a copy of the state's slot references, so it
  // may outlive this call and whoever handed the state in.
  runtime::spawn(
      [entry, args = std::move(args), responder = std::move(responder), app = std::move(app),
       state_copy = state]() mutable { run_and_answer(*entry, args, *responder, std::move(app), state_copy); });
  return true;
}

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

}  // namespace launcher::app
