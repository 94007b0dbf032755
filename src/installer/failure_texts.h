#pragma once
// The texts of the installer's failures: a file system error, and the failure
// of one entry of the package.

#include <string>
#include <string_view>
#include <system_error>

#include "util/result.h"

namespace launcher::installer {

// The file system's message of an error code: "{} (os error {})".
std::string fs_message(const std::error_code& error);

// The failure of one entry of the package, naming it: "{name:?}: {reason}".
util::Error entry_failure(std::string_view entry_name, const std::string& reason);

}  // namespace launcher::installer
