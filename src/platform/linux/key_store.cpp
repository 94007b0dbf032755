// The registry's current-user hive on Linux: a tree of keys kept in one JSON file
// ("registry.json" in the per-user data folder). Each change reads the file,
// changes the tree and replaces the file atomically, under a lock that also
// holds between processes. The file lists the keys one after another, each with
// the position of its parent, so that reading and writing take the same few
// levels of JSON whatever the depth of a key; files of an earlier form, which
// nest each key inside its parent, are still read.

#include "platform/key_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <unicode/unistr.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <utility>

#include "json/value.h"
#include "json/writer.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"
#include "util/console.h"
#include "util/text.h"

namespace launcher::platform {
namespace {

// The registry's own limits: a key name of at most 255 characters (UTF-16
// units), a tree at most 512 levels deep.
constexpr std::size_t kMaxKeyNameLength = 255;
constexpr std::size_t kMaxKeyDepth = 512;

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

constexpr const char* kStoreFile = "registry.json";
constexpr const char* kRootName = "HKEY_CURRENT_USER";

std::string fold(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

bool same_name(std::string_view a, std::string_view b) { return a == b || fold(a) == fold(b); }

std::size_t utf16_length(std::string_view text) {
  return static_cast<std::size_t>(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))).length());
}

Hive empty_hive() { return Hive{{StoredKey{kRootName, fold(kRootName), 0, {}}}}; }

// The components of a backslash path, refused where the registry would refuse
// the key: an empty component, a name over 255 characters, more than 512 levels.
util::Result<std::vector<std::string>> split_key_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return util::fail("invalid registry key path: " + util::debug_quote(path));
    if (parts.size() == kMaxKeyDepth) return util::fail("invalid registry key path: more than 512 levels");
    if (utf16_length(part) > kMaxKeyNameLength) {
      return util::fail("invalid registry key path: a key name longer than 255 characters");
    }
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The position of the child key of that (folded) name, or none.
std::optional<std::size_t> find_child(const Hive& hive, std::size_t parent, const std::string& folded) {
  for (std::size_t i = parent + 1; i < hive.keys.size(); ++i) {
    if (hive.keys[i].parent == parent && hive.keys[i].folded == folded) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> find_key(const Hive& hive, const std::vector<std::string>& parts) {
  std::size_t key = 0;
  for (const auto& part : parts) {
    auto child = find_child(hive, key, fold(part));
    if (!child) return std::nullopt;
    key = *child;
  }
  return key;
}

// ---- file form ----

json::Value value_to_json(const StoredValue& v) {
  json::Value::Object o;
  o["name"] = json::Value::from_string(v.name);
  if (const auto* text = std::get_if<std::string>(&v.data)) {
    o["type"] = json::Value::from_string("REG_SZ");
    o["data"] = json::Value::from_string(*text);
  } else {
    o["type"] = json::Value::from_string("REG_DWORD");
    o["data"] = json::Value::from_u64(std::get<std::uint32_t>(v.data));
  }
  return json::Value::from_object(std::move(o));
}

std::string hive_text(const Hive& hive) {
  json::Writer w(json::Writer::Style::Pretty);
  w.begin_object();
  w.key("hive").string(kRootName);
  w.key("keys").begin_array();
  for (std::size_t i = 1; i < hive.keys.size(); ++i) {
    const StoredKey& key = hive.keys[i];
    w.begin_object();
    w.key("name").string(key.name);
    w.key("parent").u64(key.parent);
    w.key("values").begin_array();
    for (const auto& v : key.values) w.raw(value_to_json(v).to_json());
    w.end_array();
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

bool read_values(const json::Value& values, std::vector<StoredValue>& out) {
  if (!values.is_array()) return false;
  for (const auto& item : values.as_array()) {
    const json::Value* vname = item.find("name");
    const json::Value* type = item.find("type");
    const json::Value* data = item.find("data");
    if (!vname || !vname->is_string() || !type || !type->is_string() || !data) return false;
    if (type->as_string() == "REG_SZ" && data->is_string()) {
      out.push_back({vname->as_string(), data->as_string()});
    } else if (type->as_string() == "REG_DWORD" && data->is_u64() && data->as_u64() <= 0xFFFFFFFFu) {
      out.push_back({vname->as_string(), static_cast<std::uint32_t>(data->as_u64())});
    } else {
      return false;
    }
  }
  return true;
}

// Adds a key read from the file below `parent`; false when the entry is not one.
bool add_read_key(Hive& hive, const json::Value& entry, std::size_t parent) {
  const json::Value* name = entry.find("name");
  const json::Value* values = entry.find("values");
  if (!name || !name->is_string() || !values) return false;
  StoredKey key{name->as_string(), fold(name->as_string()), parent, {}};
  if (!read_values(*values, key.values)) return false;
  hive.keys.push_back(std::move(key));
  return true;
}

// The current form: {"hive": ..., "keys": [{"name", "parent", "values"}, ...]}.
bool read_flat_hive(const json::Value& root, Hive& hive) {
  const json::Value* keys = root.find("keys");
  if (!keys || !keys->is_array()) return false;
  for (const auto& entry : keys->as_array()) {
    const json::Value* parent = entry.find("parent");
    // A parent comes before its children.
    if (!parent || !parent->is_u64() || parent->as_u64() >= hive.keys.size()) return false;
    if (!add_read_key(hive, entry, static_cast<std::size_t>(parent->as_u64()))) return false;
  }
  return true;
}

// The earlier form: each key an object {"name", "values", "keys"} holding its children.
bool read_nested_hive(const json::Value& root, Hive& hive) {
  std::vector<std::pair<const json::Value*, std::size_t>> pending{{&root, 0}};  // a key object and its position
  while (!pending.empty()) {
    auto [object, position] = pending.back();
    pending.pop_back();
    const json::Value* keys = object->find("keys");
    if (!keys || !keys->is_array()) return false;
    for (const auto& child : keys->as_array()) {
      if (!add_read_key(hive, child, position)) return false;
      pending.emplace_back(&child, hive.keys.size() - 1);
    }
  }
  return true;
}

bool hive_from_json(const json::Value& root, Hive& hive) {
  if (!root.is_object()) return false;
  return root.find("hive") ? read_flat_hive(root, hive) : read_nested_hive(root, hive);
}

util::Result<std::filesystem::path> store_path() {
  auto dir = user_data_dir();
  if (!dir) return util::fail("无法获取 AppData Local 目录");
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return util::fail(util::os_error_text(ec.value()));
  return *dir / kStoreFile;
}

// Moves a store that cannot be read aside, to the first free name of
// registry.json.damaged, registry.json.damaged.1, ...: an earlier damaged copy
// is never replaced.
util::Result<std::filesystem::path> keep_aside(const std::filesystem::path& file) {
  constexpr int kNames = 1000;
  for (int i = 0; i < kNames; ++i) {
    std::filesystem::path aside = file;
    aside += i == 0 ? std::string(".damaged") : ".damaged." + std::to_string(i);
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, ec))) continue;
    // Taken under the store's lock: no other launcher takes the name meanwhile.
    std::filesystem::rename(file, aside, ec);
    if (ec) return util::fail(util::os_error_text(ec.value()));
    return aside;
  }
  return util::fail(util::os_error_text(EEXIST));
}

// The whole hive. A missing file is an empty hive; a file that cannot be read as
// a hive is kept aside under another name and a new hive starts.
util::Result<Hive> load_hive(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return empty_hive();
  auto text = read_regular_file(file);
  if (!text) return util::failure_of(text);
  auto parsed = json::parse_value(*text);
  Hive read = empty_hive();
  if (parsed && hive_from_json(*parsed, read)) return read;

  auto aside = keep_aside(file);
  if (!aside) return util::failure_of(aside);
  util::write_console(stderr, std::string("⚠️ registry store unreadable, kept as ") + util::path_text(*aside) +
                                  "; starting a new one\n");
  return empty_hive();
}

util::Status save_hive(const std::filesystem::path& file, const Hive& hive) {
  return write_file_atomically(file, hive_text(hive), 0600);
}

// Serialises changes: a mutex between threads, an advisory lock between processes.
class StoreLock {
 public:
  explicit StoreLock(const std::filesystem::path& file) : guard_(mutex()) {
    std::filesystem::path lock_file = file;
    lock_file += ".lock";
    fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

// Runs `change` on the hive under the lock and saves the result.
template <class F>
util::Status change_hive(F change) {
  auto file = store_path();
  if (!file) return util::failure_of(file);
  StoreLock lock(*file);
  auto hive = load_hive(*file);
  if (!hive) return util::failure_of(hive);
  if (util::Status s = change(*hive); !s) return s;
  return save_hive(*file, *hive);
}

template <class F>
auto read_hive(F reader) -> decltype(reader(std::declval<const Hive&>())) {
  auto file = store_path();
  if (!file) return util::failure_of(file);
  StoreLock lock(*file);
  auto hive = load_hive(*file);
  if (!hive) return util::failure_of(hive);
  return reader(*hive);
}

}  // namespace

util::Status check_key_path(std::string_view sub_key) {
  auto parts = split_key_path(sub_key);
  if (!parts) return util::failure_of(parts);
  return util::ok_status();
}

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
  if (!created) return util::failure_of(created);
  return RegistryKey(std::string(sub_key));
}

util::Status RegistryKey::set_string(std::string_view name, std::string_view text) {
  return set(name, std::string(text));
}

util::Status RegistryKey::set_dword(std::string_view name, std::uint32_t number) { return set(name, number); }

util::Status RegistryKey::set(std::string_view name, RegistryData data) {
  auto parts = split_key_path(path_);
  if (!parts) return util::failure_of(parts);
  return change_hive([&](Hive& hive) -> util::Status {
    auto key = find_key(hive, *parts);
    // The key was deleted by someone else since it was opened.
    if (!key)
      return util::fail(
          "Illegal operation attempted on a registry key that has been marked for deletion. (os error 1018)");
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
