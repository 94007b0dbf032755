#pragma once
// One request line of the harness: {"id": N, "cmd": "name", "args": {...}}.

#include <string>
#include <string_view>

#include "json/value.h"
#include "util/result.h"

namespace launcher::harness {

struct Request {
  std::string id_json = "null";  // the request's id as compact JSON; null when it has none
  std::string command;
  json::Value args;  // {} when the line has no args
};

// A line that is not a JSON object with a string "cmd" fails; its id (when it
// could be read) still comes back in id_json so the answer can carry it.
struct BadRequest {
  std::string id_json = "null";
  std::string message;
};

struct ParsedRequest {
  bool ok = false;
  Request request;
  BadRequest bad;
};

ParsedRequest parse_request_line(std::string_view line);

}  // namespace launcher::harness
