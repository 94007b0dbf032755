#include "zip/zip_archive.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "zip/archive_file.h"
#include "zip/central_directory.h"
#include "zip/entry_stream.h"
#include "zip/method_decoders.h"

namespace launcher::zip {

namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::size_t kLocalHeaderSize = 30;
// Streaming reads go through buffers of this size. An entry that fits whole in
// kWholeEntryLimit, compressed and uncompressed, is read in one block and decoded
// into one buffer instead: fewer system calls, and Deflate can then use a faster
// whole-buffer decoder. Memory stays bounded by the limit whatever the entry.
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::uint64_t kWholeEntryLimit = 4 * 1024 * 1024;

constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagStrongEncryption = 1u << 6;
constexpr std::uint16_t kMethodAesEncrypted = 99;

// A buffer that grows to the largest size asked of it and keeps that size.
class GrowingBuffer {
 public:
  std::span<std::byte> at_least(std::size_t size) {
    if (size > size_) {
      data_.reset(new std::byte[size]);
      size_ = size;
    }
    return {data_.get(), size_};
  }

 private:
  std::unique_ptr<std::byte[]> data_;
  std::size_t size_ = 0;
};

// The input and output buffers of one read. Reads running at the same time each take
// their own pair; pairs are kept for the next reads, so a long run of small entries
// allocates nothing.
struct ReadBuffers {
  GrowingBuffer input;
  GrowingBuffer output;
};

class BufferPool {
 public:
  std::unique_ptr<ReadBuffers> take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return std::make_unique<ReadBuffers>();
    auto buffers = std::move(free_.back());
    free_.pop_back();
    return buffers;
  }
  void give_back(std::unique_ptr<ReadBuffers> buffers) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(buffers));
  }

 private:
  std::mutex mutex_;
  std::vector<std::unique_ptr<ReadBuffers>> free_;
};

class FileArchive final : public Archive {
 public:
  FileArchive(std::unique_ptr<ArchiveFile> file, std::vector<Entry> entries)
      : file_(std::move(file)), entries_(std::move(entries)) {}

  std::size_t entry_count() const override { return entries_.size(); }
  const Entry& entry(std::size_t index) const override { return entries_.at(index); }
  util::Status read_entry(std::size_t index, const Sink& sink) override;

 private:
  util::Result<std::uint64_t> data_offset(const Entry& entry) const;

  util::Status decode(const Entry& entry, std::uint64_t start, DecodeFunction decoder, const Sink& sink);

  std::unique_ptr<ArchiveFile> file_;
  std::vector<Entry> entries_;
  BufferPool buffers_;
};

// The local header is read only for the lengths of its name and extra field, which
// decide where the data starts; sizes and CRC come from the central directory, so
// entries written with a data descriptor need nothing more.
util::Result<std::uint64_t> FileArchive::data_offset(const Entry& entry) const {
  std::array<std::byte, kLocalHeaderSize> header{};
  if (util::Status read = file_->read_exact(entry.local_header_offset, header); !read) {
    return util::fail("Invalid Zip archive: local header of '" + entry.name + "' is truncated");
  }
  if (load_u32(&header[0]) != kLocalHeaderSignature) {
    return util::fail("Invalid Zip archive: invalid local header of '" + entry.name + "'");
  }
  const std::uint64_t start =
      entry.local_header_offset + kLocalHeaderSize + load_u16(&header[26]) + load_u16(&header[28]);
  if (start > file_->size() || entry.compressed_size > file_->size() - start) {
    return util::fail("Invalid Zip archive: data of '" + entry.name + "' runs past the end of the file");
  }
  return start;
}

util::Status FileArchive::read_entry(std::size_t index, const Sink& sink) {
  if (index >= entries_.size()) return util::fail("Zip entry index out of range");
  const Entry& entry = entries_[index];
  const std::string method = method_name(entry.method);
  if (entry.is_encrypted()) {
    return util::fail("Entry '" + entry.name + "' is encrypted (" + method + "); encrypted entries are not supported");
  }
  const Method* known = find_method(entry.method);
  if (known == nullptr || known->decode == nullptr) {
    return util::fail("Entry '" + entry.name + "' uses the compression method " + std::to_string(entry.method) + " (" +
                      method + "), which is not supported");
  }
  auto start = data_offset(entry);
  if (!start) return util::failure_of(start);
  return decode(entry, *start, known->decode, sink);
}

util::Status FileArchive::decode(const Entry& entry, std::uint64_t start, DecodeFunction decoder, const Sink& sink) {
  const std::string method = method_name(entry.method);
  const EntryContext context(entry.name, method);
  const bool whole = entry.compressed_size <= kWholeEntryLimit && entry.uncompressed_size <= kWholeEntryLimit;
  const auto size_for = [whole](std::uint64_t size) {
    return whole ? std::max(kBufferSize, static_cast<std::size_t>(size)) : kBufferSize;
  };
  std::unique_ptr<ReadBuffers> buffers = buffers_.take();
  EntryOutput out(sink, entry.uncompressed_size, buffers->output.at_least(size_for(entry.uncompressed_size)), context);
  util::Status status = util::ok_status();
  // An empty entry has nothing to decode, whatever its method (some writers store
  // empty files as Deflate with no data at all).
  if (entry.compressed_size != 0 || entry.uncompressed_size != 0) {
    EntryInput in(*file_, start, entry.compressed_size, buffers->input.at_least(size_for(entry.compressed_size)),
                  context);
    status = decoder(in, out);
  }
  if (status) status = out.finish(entry.crc32);
  buffers_.give_back(std::move(buffers));
  return status;
}

}  // namespace

bool Entry::is_directory() const { return !name.empty() && (name.back() == '/' || name.back() == '\\'); }

bool Entry::is_symlink() const { return unix_mode && (*unix_mode & 0170000) == 0120000; }

bool Entry::is_encrypted() const {
  return (flags & (kFlagEncrypted | kFlagStrongEncryption)) != 0 || method == kMethodAesEncrypted;
}

util::Result<std::unique_ptr<Archive>> Archive::open(const std::filesystem::path& path) {
  auto file = ArchiveFile::open(path);
  if (!file) return util::failure_of(file);
  auto entries = read_central_directory(**file);
  if (!entries) return util::failure_of(entries);
  return std::unique_ptr<Archive>(new FileArchive(std::move(*file), std::move(*entries)));
}

}  // namespace launcher::zip
