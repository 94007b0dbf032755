#pragma once
// Helpers for the ZIP reader tests: a private temporary folder, content generators,
// running the real archivers, entries for hand-assembled archives (support/zip_builder.h),
// and reading an entry back into memory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "zip/zip_archive.h"

namespace launcher::zip::testing {

using TempDir = launcher::testing::TempDir;

// Deterministic bytes that exercise a compressor: text with repeats, random runs, long
// repeats at distances beyond 32 KiB, and byte runs.
std::string make_content(std::size_t size, std::uint32_t seed);
std::string random_bytes(std::size_t size, std::uint32_t seed);

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);
std::string shell_quote(const std::filesystem::path& path);
// Runs a shell command; returns its exit status (0 = success). Output goes to the log.
int run(const std::string& command);

std::uint32_t crc32_of(std::string_view data);

// Reads the whole entry; the error text on failure.
util::Result<std::string> read_entry(Archive& archive, std::size_t index);
// Index of the entry with this name, or entry_count().
std::size_t find_entry(const Archive& archive, std::string_view name);

// A stored entry of `content`, CRC and sizes filled in.
RawEntry stored_entry(std::string name, std::string content);
// A Deflate entry of `content` (zlib, level 6), CRC and sizes filled in.
RawEntry deflated_entry(std::string name, std::string_view content);

}  // namespace launcher::zip::testing
