#include "app/command_args.h"

#include <string>

namespace launcher {

Result<std::string> CommandArgs::string(std::string_view key) const {
  const json::Value* v = args_.find(key);
  if (v == nullptr) return missing(key);
  auto r = json::value_as_string(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Result<bool> CommandArgs::boolean(std::string_view key) const {
  const json::Value* v = args_.find(key);
  if (v == nullptr) return missing(key);
  auto r = json::value_as_bool(*v);
  if (!r) return invalid(key, r.error());
  return r;
}

Error CommandArgs::missing(std::string_view key) const {
  return invalid(key, "command " + command_ + " missing required key " + std::string(key));
}

Error CommandArgs::invalid(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  return fail(std::move(text));
}

}  // namespace launcher
