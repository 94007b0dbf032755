#pragma once
// The command bridge's entry into the program: the 18-name command table and
// its dispatcher.

#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "command/app_handle.h"
#include "command/command_outcome.h"
#include "json/value.h"

namespace launcher::app {

// Answers one command call exactly once.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string json_value) = 0;  // compact JSON ("null" for no result)
  virtual void reject(std::string message) = 0;
};

// Looks the name up (exact bytes). get_log_dir is answered before returning, on
// the calling thread; every other known command is started as a task of its own
// and true is returned at once. An unknown name returns false without answering;
// the caller then answers "Command {} not found".
bool invoke_handler(std::string_view name, json::Value args, std::shared_ptr<Responder> responder,
                    std::shared_ptr<command::AppHandle> app, AppState& state);

// The text the bridge answers for a name that is not in the table.
std::string command_not_found_text(std::string_view name);

}  // namespace launcher::app
