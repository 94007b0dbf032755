#pragma once
// What every command body returns.

#include <string>

#include "util/result.h"

namespace launcher::command {

// The compact JSON of the command's result, or its message.
using CommandOutcome = util::Result<std::string>;

}  // namespace launcher::command
