#pragma once
// Which unpacked files a player runs: archives made on Windows record no Unix
// modes, so programs among their files get their execute bits here.

#include <cstddef>
#include <filesystem>
#include <span>

#include "util/result.h"

namespace launcher::installer {

// True when the bytes begin like a program: an ELF binary, or a script that
// names its interpreter ("#!").
bool starts_like_program(std::span<const std::byte> head);

// Gives the game's executable, when it is a regular file inside `install_dir`
// without execute bits, the execute bits that match its read bits (0644 becomes
// 0755). A link is never followed out of the folder. Fails with the system's text.
util::Status make_game_executable(const std::filesystem::path& executable, const std::filesystem::path& install_dir);

}  // namespace launcher::installer
