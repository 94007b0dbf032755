#pragma once
// A fresh home folder for the current test process: HOME points at it and the
// XDG base-directory variables are removed, so Local AppData is
// home/.local/share. Everything is put back and removed at the end.

#include <filesystem>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace launcher::testing {

class TempHome {
 public:
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path data_home() const { return dir_.path() / ".local" / "share"; }
  std::filesystem::path config_home() const { return dir_.path() / ".config"; }

 private:
  TempDir dir_;
  ScopedEnv home_{"HOME", dir_.path().string()};
  ScopedEnv data_{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv config_{"XDG_CONFIG_HOME", std::nullopt};
};

}  // namespace launcher::testing
