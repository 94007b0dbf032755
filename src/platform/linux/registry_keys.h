#pragma once
// The registry's key model on Linux: a hive of keys, each with its parent's
// position and its values, and the registry's own rules for key paths (the
// limits on names and depth, names that compare without regard to case).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "util/result.h"

namespace launcher::platform::registry {

// The name of the hive's root key, also written into its file.
inline constexpr const char* kRootName = "HKEY_CURRENT_USER";

struct StoredValue {
  std::string name;
  RegistryData data;
};

struct StoredKey {
  std::string name;
  std::string folded;               // the name for comparisons, case folded
  std::size_t parent = 0;           // its position in the hive; the root's is 0, its own
  std::vector<StoredValue> values;  // in the order first set
};

// The root at position 0, every other key after its parent.
struct Hive {
  std::vector<StoredKey> keys;
};

// The name for comparisons: case folded.
std::string fold(std::string_view name);
bool same_name(std::string_view a, std::string_view b);

// A hive that holds the root key alone.
Hive empty_hive();

// The components of a backslash path, refused where the registry would refuse
// the key: an empty component, a name over 255 characters, more than 512 levels.
util::Result<std::vector<std::string>> split_key_path(std::string_view path);

// The position of the child key of that (folded) name, or none.
std::optional<std::size_t> find_child(const Hive& hive, std::size_t parent, const std::string& folded);
// The position of the key at that path, or none.
std::optional<std::size_t> find_key(const Hive& hive, const std::vector<std::string>& parts);

}  // namespace launcher::platform::registry
