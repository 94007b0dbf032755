#pragma once
// The current user's registry hive (HKEY_CURRENT_USER): keys by their backslash
// path, nested keys, REG_SZ and REG_DWORD values. On Linux a small store of our
// own with the same semantics, kept in one file of the per-user data folder and
// replaced atomically on every change.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/result.h"

namespace launcher::platform {

// REG_SZ data is text; REG_DWORD data a 32-bit number.
using RegistryData = std::variant<std::string, std::uint32_t>;

// Whether a key path names a key the registry can hold: no empty component, no
// key name longer than 255 characters, at most 512 levels. Fails with the
// reason ("invalid registry key path: ...").
util::Status check_key_path(std::string_view sub_key);

class RegistryKey {
 public:
  // Creates the key under HKEY_CURRENT_USER with every missing parent, or opens
  // it when it exists. Key and value names compare without regard to case. A
  // path that check_key_path refuses fails with its reason, and nothing changes.
  static util::Result<RegistryKey> create_current_user(std::string_view sub_key);

  // Sets a value, replacing one of the same name; other values are kept.
  util::Status set_string(std::string_view name, std::string_view text);
  util::Status set_dword(std::string_view name, std::uint32_t number);

  const std::string& path() const { return path_; }

 private:
  explicit RegistryKey(std::string path) : path_(std::move(path)) {}
  util::Status set(std::string_view name, RegistryData data);
  std::string path_;
};

// Reading back, for tools and tests: the value, or none when the key or the
// value does not exist.
util::Result<std::optional<RegistryData>> query_current_user_value(std::string_view sub_key, std::string_view name);
// The value names of a key in the order they were first set; none when the key does not exist.
util::Result<std::optional<std::vector<std::string>>> current_user_value_names(std::string_view sub_key);

}  // namespace launcher::platform
