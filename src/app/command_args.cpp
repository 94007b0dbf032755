/*
 * Each getter finds the key and then converts its value. An absent key and a value that fails
 * conversion both pass through invalid, so every argument error has the same prefix.
 */
#include "app/command_args.h"

#include <string>

namespace launcher::app {

util::Result<std::string> CommandArgs::string(std::string_view key) const {
  const json::Value* v = args_.find(key);
  if (v == nullptr) return missing(key);
  auto r = json::value_as_string(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

util::Result<bool> CommandArgs::boolean(std::string_view key) const {
  const json::Value* v = args_.find(key);
  if (v == nullptr) return missing(key);
  auto r = json::value_as_bool(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

// For example, install_game without installPath gives "invalid args `installPath` for command
// `install_game`: command install_game missing required key installPath".
util::Error CommandArgs::missing(std::string_view key) const {
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

util::Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  return util::fail(std::move(text));
}

}  // namespace launcher::app
