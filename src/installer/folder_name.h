#pragma once
// The game folder's name, made from the game's name.

#include <string>
#include <string_view>

namespace launcher::installer {

// Keeps letters and numbers in Unicode terms (the Alphabetic property, or the
// general categories Nd, Nl and No), blanks, hyphen-minus and low line.
std::string keep_name_chars(std::string_view name);

// keep_name_chars, then the blanks removed. May be empty.
std::string sanitize_name(std::string_view name);

// The game folder's name inside the base folder: sanitize_name of the game name;
// when that leaves nothing, of the game id; when that leaves nothing too, "Game".
// Never empty, so a package never lands loose among the files of the base folder.
std::string game_folder_name(std::string_view game_name, std::string_view game_id);

}  // namespace launcher::installer
