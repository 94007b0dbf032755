// The current user's registry hive on Linux: the registry's key model
// (registry_keys) kept in one file (registry_file).

#include "platform/registry.h"

#include "platform/linux/registry_file.h"
#include "platform/linux/registry_keys.h"

namespace launcher::platform {

using registry::change_hive;
using registry::find_child;
using registry::find_key;
using registry::fold;
using registry::Hive;
using registry::read_hive;
using registry::same_name;
using registry::split_key_path;
using registry::StoredKey;

// Checks only the path's form and leaves the store file untouched. For example, "A\\B" fails on
// its empty middle component.
util::Status check_key_path(std::string_view sub_key) {
  auto parts = split_key_path(sub_key);
  if (!parts) return util::failure_of(parts);
  return util::ok_status();
}

// Walks from the root, reusing each existing component and appending each missing one. The whole
// walk runs inside one locked change_hive, so a failure saves nothing. An appended key always
// lands after its parent, which already exists, so the hive's ordering holds. The returned key
// keeps the path text as given, not the stored spelling.
util::Result<RegistryKey> RegistryKey::create_current_user(std::string_view sub_key) {
  auto parts = split_key_path(sub_key);
  if (!parts) return util::failure_of(parts);
  util::Status created = change_hive([&](Hive& hive) -> util::Status {
    std::size_t key = 0;
    for (const auto& part : *parts) {
      std::string folded = fold(part);
      auto child = find_child(hive, key, folded);
      if (!child) {
        hive.keys.push_back(StoredKey{part, std::move(folded), key, {}});
        child = hive.keys.size() - 1;
      }
      key = *child;
    }
    return util::ok_status();
  });
  // Failures here come from the store itself: its folder, its lock, reading it or saving it.
  if (!created) return util::failure_of(created);
  return RegistryKey(std::string(sub_key));
}

util::Status RegistryKey::set_string(std::string_view name, std::string_view text) {
  return set(name, std::string(text));
}

util::Status RegistryKey::set_dword(std::string_view name, std::uint32_t number) { return set(name, number); }

// The key is held only as path text, so each call finds it again in a freshly loaded hive. A key
// removed meanwhile is therefore reported instead of being recreated.
util::Status RegistryKey::set(std::string_view name, RegistryData data) {
  auto parts = split_key_path(path_);
  if (!parts) return util::failure_of(parts);
  return change_hive([&](Hive& hive) -> util::Status {
    auto key = find_key(hive, *parts);
    // The key was deleted by someone else since it was opened.
    if (!key)
      return util::fail(
          "Illegal operation attempted on a registry key that has been marked for deletion. (os error 1018)");
    // A value that matches ignoring case gets new data but keeps its first spelling. New names go
    // last, keeping the order first set.
    for (auto& v : hive.keys[*key].values) {
      if (same_name(v.name, name)) {
        v.data = std::move(data);
        return util::ok_status();
      }
    }
    hive.keys[*key].values.push_back({std::string(name), std::move(data)});
    return util::ok_status();
  });
}

// A missing key or value yields an empty optional, which differs from the failure of a bad path or
// unreadable store.
util::Result<std::optional<RegistryData>> query_current_user_value(std::string_view sub_key, std::string_view name) {
  auto parts = split_key_path(sub_key);
  if (!parts) return util::failure_of(parts);
  return read_hive([&](const Hive& hive) -> util::Result<std::optional<RegistryData>> {
    auto key = find_key(hive, *parts);
    if (!key) return std::optional<RegistryData>{};
    for (const auto& v : hive.keys[*key].values)
      if (same_name(v.name, name)) return std::optional<RegistryData>{v.data};
    return std::optional<RegistryData>{};
  });
}

// A missing key yields none, while an existing key without values yields an empty list. Names come
// in the order first set.
util::Result<std::optional<std::vector<std::string>>> current_user_value_names(std::string_view sub_key) {
  auto parts = split_key_path(sub_key);
  if (!parts) return util::failure_of(parts);
  return read_hive([&](const Hive& hive) -> util::Result<std::optional<std::vector<std::string>>> {
    auto key = find_key(hive, *parts);
    if (!key) return std::optional<std::vector<std::string>>{};
    std::vector<std::string> names;
    for (const auto& v : hive.keys[*key].values) names.push_back(v.name);
    return std::optional<std::vector<std::string>>{std::move(names)};
  });
}

}  // namespace launcher::platform
