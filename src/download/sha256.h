#pragma once
// SHA-256 through OpenSSL's EVP interface.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace launcher::download {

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

// Feeds `length` bytes of the file from `offset` into sha, read in 1 MiB blocks
// (to the file's end when length is none). Fails with the file system's text,
// or when the file ends before a given length.
util::Status feed_file(const std::filesystem::path& path, std::uint64_t offset, std::optional<std::uint64_t> length,
                       Sha256& sha);

// The digest of `length` bytes of the file from `offset`.
util::Result<std::string> hash_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                          std::uint64_t length);

}  // namespace launcher::download
