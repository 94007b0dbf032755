#pragma once
// The 18 commands: name and body. A body first takes its parameters in order
// (argument errors end it), then runs the command.

#include <memory>
#include <span>
#include <string_view>

#include "app/app_state.h"
#include "app/command_args.h"
#include "app/invoke.h"
#include "command/app_handle.h"

namespace launcher::app {

struct CommandCall {
  CommandArgs args;
  std::shared_ptr<command::AppHandle> app;
  AppState& state;
};

struct CommandEntry {
  std::string_view name;
  command::CommandOutcome (*run)(CommandCall& call);
};

std::span<const CommandEntry> command_table();

// The entry with exactly this name, or nullptr.
const CommandEntry* find_command(std::string_view name);

}  // namespace launcher::app
