/*
 * Wraps an OpenSSL EVP context for SHA-256 and feeds file ranges into it through pread in 1 MiB
 * blocks. Each Sha256 owns its context through State. reset initialises the context, and
 * hex_digest finalises it, so reset must come before the next update. feed_file reads either a
 * given length or up to the end of the file. hash_file_range takes a one-off digest of such a
 * range.
 */
#include "download/sha256.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <stdexcept>

#include "util/text.h"

namespace launcher::download {
namespace {

constexpr std::size_t HASH_BLOCK_SIZE = 1024 * 1024;

// The algorithm is fetched once: a fetch per digest costs more than hashing a small piece.
const EVP_MD* sha256_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

}  // namespace

struct Sha256::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (state_->ctx == nullptr) throw std::bad_alloc();
  reset();
}

Sha256::~Sha256() = default;

void Sha256::reset() { EVP_DigestInit_ex(state_->ctx, sha256_md(), nullptr); }

void Sha256::update(const void* data, std::size_t size) { EVP_DigestUpdate(state_->ctx, data, size); }

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &length);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // Each byte gives two digits, high nibble first, so the 32-byte SHA-256 digest becomes 64
    // characters.
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

util::Status feed_file(const std::filesystem::path& path, std::uint64_t offset, std::optional<std::uint64_t> length,
                       Sha256& sha) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::fail(util::os_error_text(errno));
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Not zero-filled: every byte hashed was read first.
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(HASH_BLOCK_SIZE);
  // With no length, left starts at UINT64_MAX, so the loop runs until pread returns 0 at the end
  // of the file.
  std::uint64_t left = length.value_or(UINT64_MAX);
  util::Status result = util::ok_status();
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(HASH_BLOCK_SIZE, left));
    ssize_t n = ::pread(fd, block.get(), want, static_cast<off_t>(offset));
    // An interrupted read is retried at the same offset.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = util::fail(util::os_error_text(errno));
      break;
    }
    if (n == 0) {
      // Only a given length makes the end of the file a failure. Offset 10 and length 100 in a
      // 50-byte file hash 40 bytes, then fail.
      if (length) result = util::fail("the file ended before the bytes to hash");
      break;
    }
    sha.update(block.get(), static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
    left -= static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  return result;
}

util::Result<std::string> hash_file_range(const std::filesystem::path& path, std::uint64_t offset,
                                          std::uint64_t length) {
  Sha256 sha;
  util::Status fed = feed_file(path, offset, length, sha);
  if (!fed) return util::failure_of(fed);
  return sha.hex_digest();
}

}  // namespace launcher::download
