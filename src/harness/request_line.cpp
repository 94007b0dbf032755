/*
 * Parses one request line into a ParsedRequest and stops at the first problem, which it writes
 * into bad.message. ok is set only for a JSON object with a string "cmd".
 */
#include "harness/request_line.h"

namespace launcher::harness {

ParsedRequest parse_request_line(std::string_view line) {
  ParsedRequest parsed;
  auto value = json::parse_value(line);
  if (!value) {
    parsed.bad.message = "request is not valid JSON: " + value.error();
    return parsed;
  }
  if (!value->is_object()) {
    parsed.bad.message = "request must be a JSON object";
    return parsed;
  }
  // The id is read before "cmd" is checked, so a request without a usable cmd is still answered
  // with its id.
  if (const json::Value* id = value->find("id")) parsed.bad.id_json = id->to_json();
  const json::Value* command = value->find("cmd");
  if (command == nullptr || !command->is_string()) {
    parsed.bad.message = "request needs a string \"cmd\"";
    return parsed;
  }
  parsed.ok = true;
  parsed.request.id_json = parsed.bad.id_json;
  parsed.request.command = command->as_string();
  const json::Value* args = value->find("args");
  // A missing args becomes an empty object, while an args of any other JSON type is kept as it is.
  parsed.request.args = args != nullptr ? *args : json::Value::from_object({});
  return parsed;
}

}  // namespace launcher::harness
