// The registry's current-user hive on Linux: a tree of keys kept in one JSON file
// ("registry.json" in the per-user data folder). Each change reads the file,
// changes the tree and replaces the file atomically, under a lock that also
// holds between processes.

#include "platform/key_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <unicode/unistr.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "json/value.h"
#include "json/writer.h"
#include "log/logger.h"
#include "platform/atomic_file.h"
#include "util/console.h"
#include "util/text.h"

namespace launcher::platform {
namespace {

struct StoredValue {
  std::string name;
  RegistryData data;
};

struct StoredKey {
  std::string name;
  std::vector<StoredValue> values;  // in the order first set
  std::vector<StoredKey> keys;
};

constexpr const char* kStoreFile = "registry.json";

std::string fold(std::string_view name) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

bool same_name(std::string_view a, std::string_view b) { return a == b || fold(a) == fold(b); }

// The components of a backslash path; an empty component is not a key name.
Result<std::vector<std::string>> split_key_path(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
    if (part.empty()) return fail("invalid registry key path: " + debug_quote(path));
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The child key of that name (const or not, as the parent).
template <class Key>
Key* find_child(Key& key, std::string_view name) {
  for (auto& child : key.keys)
    if (same_name(child.name, name)) return &child;
  return nullptr;
}

template <class Key>
Key* find_key(Key& hive, const std::vector<std::string>& parts) {
  Key* key = &hive;
  for (const auto& part : parts) {
    key = find_child(*key, part);
    if (!key) return nullptr;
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

void write_key(json::Writer& w, const StoredKey& key) {
  w.begin_object();
  w.key("name").string(key.name);
  w.key("values").begin_array();
  for (const auto& v : key.values) w.raw(value_to_json(v).to_json());
  w.end_array();
  w.key("keys").begin_array();
  for (const auto& child : key.keys) write_key(w, child);
  w.end_array();
  w.end_object();
}

bool read_key(const json::Value& v, StoredKey& key) {
  if (!v.is_object()) return false;
  const json::Value* name = v.find("name");
  const json::Value* values = v.find("values");
  const json::Value* keys = v.find("keys");
  if (!name || !name->is_string() || !values || !values->is_array() || !keys || !keys->is_array()) return false;
  key.name = name->as_string();
  for (const auto& item : values->as_array()) {
    const json::Value* vname = item.find("name");
    const json::Value* type = item.find("type");
    const json::Value* data = item.find("data");
    if (!vname || !vname->is_string() || !type || !type->is_string() || !data) return false;
    if (type->as_string() == "REG_SZ" && data->is_string()) {
      key.values.push_back({vname->as_string(), data->as_string()});
    } else if (type->as_string() == "REG_DWORD" && data->is_u64() && data->as_u64() <= 0xFFFFFFFFu) {
      key.values.push_back({vname->as_string(), static_cast<std::uint32_t>(data->as_u64())});
    } else {
      return false;
    }
  }
  for (const auto& item : keys->as_array()) {
    StoredKey child;
    if (!read_key(item, child)) return false;
    key.keys.push_back(std::move(child));
  }
  return true;
}

Result<std::filesystem::path> store_path() {
  auto dir = user_data_dir();
  if (!dir) return fail("无法获取 AppData Local 目录");
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  if (ec) return fail(os_error_text(ec.value()));
  return *dir / kStoreFile;
}

// The whole hive. A missing file is an empty hive; a file that cannot be read as
// a hive is kept aside under another name (never overwritten) and a new hive starts.
Result<StoredKey> load_hive(const std::filesystem::path& file) {
  StoredKey hive{"HKEY_CURRENT_USER", {}, {}};
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return hive;
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(os_error_text(errno));
  std::stringstream text;
  text << in.rdbuf();
  auto parsed = json::parse_value(text.str());
  StoredKey read;
  if (parsed && read_key(*parsed, read)) return read;

  std::filesystem::path aside = file;
  aside += ".damaged";
  std::filesystem::rename(file, aside, ec);
  if (ec) return fail(os_error_text(ec.value()));
  write_console(stderr, std::string("⚠️ registry store unreadable, kept as ") + path_text(aside) + "; starting a new one\n");
  return hive;
}

Status save_hive(const std::filesystem::path& file, const StoredKey& hive) {
  json::Writer w(json::Writer::Style::Pretty);
  write_key(w, hive);
  return write_file_atomically(file, w.text(), 0600);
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
Status change_hive(F change) {
  auto file = store_path();
  if (!file) return Error{file.error()};
  StoreLock lock(*file);
  auto hive = load_hive(*file);
  if (!hive) return Error{hive.error()};
  if (Status s = change(*hive); !s) return s;
  return save_hive(*file, *hive);
}

template <class F>
auto read_hive(F reader) -> decltype(reader(std::declval<const StoredKey&>())) {
  auto file = store_path();
  if (!file) return Error{file.error()};
  StoreLock lock(*file);
  auto hive = load_hive(*file);
  if (!hive) return Error{hive.error()};
  return reader(*hive);
}

}  // namespace

Result<RegistryKey> RegistryKey::create_current_user(std::string_view sub_key) {
  auto parts = split_key_path(sub_key);
  if (!parts) return Error{parts.error()};
  Status created = change_hive([&](StoredKey& hive) -> Status {
    StoredKey* key = &hive;
    for (const auto& part : *parts) {
      StoredKey* child = find_child(*key, part);
      if (!child) {
        key->keys.push_back({part, {}, {}});
        child = &key->keys.back();
      }
      key = child;
    }
    return ok_status();
  });
  if (!created) return Error{created.error()};
  return RegistryKey(std::string(sub_key));
}

Status RegistryKey::set_string(std::string_view name, std::string_view text) {
  return set(name, std::string(text));
}

Status RegistryKey::set_dword(std::string_view name, std::uint32_t number) { return set(name, number); }

Status RegistryKey::set(std::string_view name, RegistryData data) {
  auto parts = split_key_path(path_);
  if (!parts) return Error{parts.error()};
  return change_hive([&](StoredKey& hive) -> Status {
    StoredKey* key = find_key(hive, *parts);
    // The key was deleted by someone else since it was opened.
    if (!key) return fail("Illegal operation attempted on a registry key that has been marked for deletion. (os error 1018)");
    for (auto& v : key->values) {
      if (same_name(v.name, name)) {
        v.data = std::move(data);
        return ok_status();
      }
    }
    key->values.push_back({std::string(name), std::move(data)});
    return ok_status();
  });
}

Result<std::optional<RegistryData>> query_current_user_value(std::string_view sub_key, std::string_view name) {
  auto parts = split_key_path(sub_key);
  if (!parts) return Error{parts.error()};
  return read_hive([&](const StoredKey& hive) -> Result<std::optional<RegistryData>> {
    const StoredKey* key = find_key(hive, *parts);
    if (!key) return std::optional<RegistryData>{};
    for (const auto& v : key->values)
      if (same_name(v.name, name)) return std::optional<RegistryData>{v.data};
    return std::optional<RegistryData>{};
  });
}

Result<std::optional<std::vector<std::string>>> current_user_value_names(std::string_view sub_key) {
  auto parts = split_key_path(sub_key);
  if (!parts) return Error{parts.error()};
  return read_hive([&](const StoredKey& hive) -> Result<std::optional<std::vector<std::string>>> {
    const StoredKey* key = find_key(hive, *parts);
    if (!key) return std::optional<std::vector<std::string>>{};
    std::vector<std::string> names;
    for (const auto& v : key->values) names.push_back(v.name);
    return std::optional<std::vector<std::string>>{std::move(names)};
  });
}

}  // namespace launcher::platform
