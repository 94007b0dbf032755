#pragma once
// The shell operations this shell answers itself, by name ("app|version",
// "event|listen", "window|title", "opener|open_url", ...). Each body answers its
// call exactly once through the responder, at once or, for the URL opener, later.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "app/invoke.h"
#include "json/value.h"
#include "shell/app_definition.h"
#include "util/result.h"

namespace launcher::shell {

class Bridge;
class MainWindow;

// The label of the shell's one window.
inline constexpr std::string_view kMainLabel = "main";

// Event name -> handler ids subscribed by the current page.
using EventSubscriptions = std::map<std::string, std::set<std::uint64_t>>;

// What an operation's body may reach; main thread only.
struct ShellCall {
  std::string_view name;
  const json::Value& args;
  const AppDefinition& definition;
  MainWindow& window;
  EventSubscriptions& subscriptions;
  Bridge& bridge;
  std::shared_ptr<app::Responder> responder;

  void answer(util::Result<std::string> outcome) const;
};

struct ShellOperation {
  std::string_view name;
  void (*run)(ShellCall& call);
};

// The operation with exactly this name, or nullptr.
const ShellOperation* find_shell_operation(std::string_view name);

}  // namespace launcher::shell
