// The registry's hive in its file. Each change reads the file, changes the tree
// and replaces the file atomically, under a lock that also holds between
// processes. The file lists the keys one after another, each with
// the position of its parent, so that reading and writing take the same few
// levels of JSON whatever the depth of a key; files of an earlier form, which
// nest each key inside its parent, are still read.

#include "platform/linux/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "json/value.h"
#include "json/writer.h"
#include "platform/atomic_file.h"
#include "platform/known_folders.h"
#include "platform/regular_file.h"
#include "util/console.h"
#include "util/text.h"

namespace launcher::platform::registry {
namespace {

constexpr const char* kStoreFile = "registry.json";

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

}  // namespace

util::Result<std::filesystem::path> store_path() {
  auto dir = user_data_dir();
  if (!dir) return util::fail("无法获取 AppData Local 目录");
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return util::fail(util::os_error_text(ec.value()));
  return *dir / kStoreFile;
}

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

StoreLock::StoreLock(const std::filesystem::path& file) : guard_(mutex()) {
  std::filesystem::path lock_file = file;
  lock_file += ".lock";
  fd_ = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ >= 0) {
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
}

StoreLock::~StoreLock() {
  if (fd_ >= 0) ::close(fd_);
}

std::mutex& StoreLock::mutex() {
  static std::mutex m;
  return m;
}

}  // namespace launcher::platform::registry
