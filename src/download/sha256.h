#pragma once
// SHA-256 through OpenSSL's EVP interface.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "util/result.h"

namespace launcher {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void reset();
  void update(const void* data, std::size_t size);
  // 64 lowercase hexadecimal digits; the state must be reset before further use.
  std::string hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of the whole file, read in 1 MiB blocks.
Result<std::string> hash_file_sha256(const std::filesystem::path& path);

}  // namespace launcher
