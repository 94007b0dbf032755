#pragma once
// Typed access to a command's JSON arguments, with the bridge's argument errors:
// "invalid args `{}` for command `{}`: {}", the reason for a missing key being
// "command {} missing required key {}".

#include <string>
#include <string_view>

#include "json/record.h"
#include "json/value.h"
#include "util/result.h"

namespace launcher::app {

class CommandArgs {
 public:
  CommandArgs(std::string_view command, const json::Value& args) : command_(command), args_(args) {}

  util::Result<std::string> string(std::string_view key) const;
  util::Result<bool> boolean(std::string_view key) const;

  template <class T>
  util::Result<T> record(std::string_view key, const json::RecordSpec<T>& spec) const {
    const json::Value* v = args_.find(key);
    if (v == nullptr) return missing(key);
    auto r = json::record_from_value(*v, spec);
    if (!r) return invalid(key, r.error());
    return r;
  }

 private:
  util::Error missing(std::string_view key) const;
  util::Error invalid(std::string_view key, std::string_view reason) const;

  std::string command_;
  const json::Value& args_;
};

}  // namespace launcher::app
