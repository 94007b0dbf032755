/*
 * Helpers shared by the ZIP reader tests. Content generators seeded through std::mt19937 give the
 * same bytes for the same seed. File writes create parent folders and throw on failure, and shell
 * commands are quoted and run with their exit status returned. Entries are read back into a string
 * through Archive::read_entry's sink. RawEntry builders fill in the CRC and uncompressed size from
 * the original content.
 */
#include "zip_test_support.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace launcher::zip::testing {

namespace fs = std::filesystem;

std::string random_bytes(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  // Keeps only the low byte of each 32-bit draw.
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string make_content(std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string out;
  out.reserve(size + 70000);
  const std::string far_block = random_bytes(40000, seed + 1);
  const std::string farther_block = random_bytes(60000, seed + 2);
  int step = 0;
  while (out.size() < size) {
    // Five kinds of chunk repeat in turn; nested seeds come from the same generator, so the whole
    // output depends only on `seed`.
    switch (step++ % 5) {
      case 0:
        for (int line = 0; line < 200; ++line) {
          out += "line " + std::to_string(random() % 1000) + ": the quick brown fox jumps over the lazy dog\n";
        }
        break;
      case 1:
        out += random_bytes(3000 + random() % 5000, random());
        break;
      case 2:
        // The second copy starts 40100 bytes after the first, beyond Deflate's 32 KiB window; case
        // 4 does the same at 60100 bytes.
        out += far_block + random_bytes(100, random()) + far_block;
        break;
      case 3:
        out.append(500 + random() % 3000, static_cast<char>(random() & 0xFF));
        break;
      case 4:
        out += farther_block + random_bytes(100, random()) + farther_block;
        break;
    }
  }
  // Trims the last chunk's overshoot so the result is exactly `size` bytes; size 0 skips the loop
  // and returns empty.
  out.resize(size);
  return out;
}

void write_file(const fs::path& path, std::string_view content) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Checked after the write, so a failed open and a failed write both throw.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream out;
  out << file.rdbuf();
  return out.str();
}

// Each embedded quote becomes '\'' (close, escaped quote, reopen); for example a'b becomes
// 'a'\''b'.
std::string shell_quote(const fs::path& path) {
  std::string quoted = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command ended by a signal reports -1 rather than an exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::uint32_t crc32_of(std::string_view data) {
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<z_size_t>(data.size())));
}

util::Result<std::string> read_entry(Archive& archive, std::size_t index) {
  std::string out;
  // Each chunk the reader hands over is appended in order, so `out` grows to the whole entry.
  util::Status status = archive.read_entry(index, [&out](std::span<const std::byte> bytes) -> util::Status {
    out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return util::ok_status();
  });
  if (!status) return util::failure_of(status);
  return out;
}

std::size_t find_entry(const Archive& archive, std::string_view name) {
  for (std::size_t i = 0; i < archive.entry_count(); ++i) {
    if (archive.entry(i).name == name) return i;
  }
  // Returns entry_count(), an out-of-range index, when no name matches.
  return archive.entry_count();
}

RawEntry stored_entry(std::string name, std::string content) {
  RawEntry entry;
  entry.name = std::move(name);
  // CRC and size are taken before `content` is moved into `data`; after the move they would
  // describe the moved-from string.
  entry.crc32 = crc32_of(content);
  entry.uncompressed_size = content.size();
  entry.data = std::move(content);
  return entry;
}

RawEntry deflated_entry(std::string name, std::string_view content) {
  z_stream z{};
  // Negative window bits give raw Deflate with no zlib header or trailer, the form ZIP method 8
  // holds.
  if (deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // Sized with deflateBound so the single Z_FINISH call can finish the stream.
  std::string packed(deflateBound(&z, static_cast<uLong>(content.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z.avail_in = static_cast<uInt>(content.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  const int result = deflate(&z, Z_FINISH);
  packed.resize(z.total_out);
  // The stream is released before the result is checked, so it is freed on failure as well.
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  RawEntry entry;
  entry.name = std::move(name);
  entry.method = 8;
  entry.crc32 = crc32_of(content);
  entry.uncompressed_size = content.size();
  entry.data = std::move(packed);
  return entry;
}

}  // namespace launcher::zip::testing
