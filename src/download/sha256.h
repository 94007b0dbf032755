#pragma once
// SHA-256 through OpenSSL's EVP interface.

#include <cstddef>
#include <cstdint>
#include <optional>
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

// The digest of `length` bytes of the file from `offset`; fails when the file
// ends before them.
Result<std::string> hash_file_range(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length);

// Feeds `length` bytes of the open file from `offset` into sha (to the end of
// the file when length is none). False with errno set on a read error; a file
// that ends early sets errno to 0.
bool hash_file_part(int fd, std::uint64_t offset, std::optional<std::uint64_t> length, Sha256& sha);

}  // namespace launcher
