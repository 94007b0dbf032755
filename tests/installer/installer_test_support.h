#pragma once
// Helpers of the installer and platform tests: a private home with its XDG
// folders, ZIP fixtures made with Python's zipfile, a copy of the stand-in game
// under a unique name.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_home.h"

namespace launcher::test {

// The shared temporary home, with the places the installer writes to named,
// and its Desktop folder made (the installer never creates it).
class TempHome {
 public:
  TempHome();
  const std::filesystem::path& root() const { return home_.path(); }
  std::filesystem::path data_home() const { return home_.data_home(); }
  std::filesystem::path user_data() const { return data_home() / "VelmoraGameLauncher"; }
  std::filesystem::path desktop() const { return root() / "Desktop"; }
  std::filesystem::path applications() const { return data_home() / "applications"; }

 private:
  testing::TempHome home_;
};

struct ZipItem {
  // Not explicit: the tests write items as {"name", "content"} in their tables.
  // NOLINTNEXTLINE(google-explicit-constructor)
  ZipItem(std::string entry_name, std::string entry_content = "", std::optional<unsigned> mode = std::nullopt,
          std::filesystem::path file = {})
      : name(std::move(entry_name)), content(std::move(entry_content)), unix_mode(mode), from_file(std::move(file)) {}
  std::string name;
  std::string content;
  std::optional<unsigned> unix_mode;  // full st_mode (e.g. 0100755); none: made on Windows
  std::filesystem::path from_file;    // when set, the content is this file's bytes
};

// Writes a Deflate archive with the items in order (Python's zipfile).
void make_zip(const std::filesystem::path& archive, const std::vector<ZipItem>& items);

// Copies a file, keeping its mode.
void copy_file(const std::filesystem::path& from, const std::filesystem::path& to);
std::string read_text(const std::filesystem::path& file);
void write_text(const std::filesystem::path& file, const std::string& text);

// Every file and folder below `folder`, relative to it and sorted; folders end
// with "/".
std::vector<std::string> tree_of(const std::filesystem::path& folder);
// Writes the installation record (game_info.json) under `data_home` (Local
// AppData) naming `folder` as the installed game's folder.
void record_installation(const std::filesystem::path& data_home, const std::filesystem::path& folder);

// The stand-in game built beside the tests.
std::filesystem::path fake_game_binary();
// A process name no other test uses.
std::string unique_name(const std::string& stem);

// Polls until the condition holds or the timeout is over. The default is for
// what does happen (a started process writes its marker): far longer than it
// takes, even on a loaded machine.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(60000));

}  // namespace launcher::test
