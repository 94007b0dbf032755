/*
 * Opens the archive as a regular file and reads it by absolute offset with pread, so ArchiveFile
 * keeps no file position. SequentialReader serves a bounded region through a 64 KiB buffer and
 * refills it at the current position whenever a read falls outside the buffered bytes. The reader
 * holds a reference to its ArchiveFile, which must outlive it.
 */
#include "zip/archive_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "util/text.h"

namespace launcher::zip {

namespace {

constexpr std::size_t kSequentialBufferSize = 64 * 1024;

}  // namespace

util::Result<std::unique_ptr<ArchiveFile>> ArchiveFile::open(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return util::fail(util::os_error_text(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // errno is saved before close, which may overwrite it.
    const int error = errno;
    ::close(fd);
    return util::fail(util::os_error_text(error));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return util::fail("Not a regular file");
  }
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::unique_ptr<ArchiveFile>(new ArchiveFile(fd, static_cast<std::uint64_t>(info.st_size)));
}

ArchiveFile::~ArchiveFile() { ::close(fd_); }

util::Status ArchiveFile::read_exact(std::uint64_t offset, std::span<std::byte> out) const {
  // Writing the test as size_ - offset keeps it from overflowing. A read past the size recorded at
  // open fails without a system call.
  if (offset > size_ || out.size() > size_ - offset) return util::fail("Unexpected end of the archive file");
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      // An interrupted pread is retried, and a short read only advances done.
      if (errno == EINTR) continue;
      return util::fail(util::os_error_text(errno));
    }
    // A zero return means the file ended before the size recorded at open.
    if (n == 0) return util::fail("Unexpected end of the archive file");
    done += static_cast<std::size_t>(n);
  }
  return util::ok_status();
}

SequentialReader::SequentialReader(const ArchiveFile& file, std::uint64_t offset, std::uint64_t size)
    : file_(file), position_(offset), end_(offset + size), buffer_(new std::byte[kSequentialBufferSize]) {}

util::Status SequentialReader::read(std::span<std::byte> out) {
  if (out.size() > remaining()) return util::fail("Unexpected end of the central directory");
  while (!out.empty()) {
    const std::uint64_t buffered_end = buffer_offset_ + buffer_size_;
    // The initial buffer has size 0, so the first read always refills. skip only moves position_,
    // which can leave the buffer behind.
    if (position_ >= buffer_offset_ && position_ < buffered_end) {
      const std::size_t at = static_cast<std::size_t>(position_ - buffer_offset_);
      const std::size_t n = std::min(out.size(), buffer_size_ - at);
      std::memcpy(out.data(), buffer_.get() + at, n);
      out = out.subspan(n);
      position_ += n;
      continue;
    }
    // The refill stops at end_, so the region's last block may be smaller. read already checked
    // remaining(), so want is never 0 here.
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kSequentialBufferSize, end_ - position_));
    if (util::Status read = file_.read_exact(position_, {buffer_.get(), want}); !read) return read;
    buffer_offset_ = position_;
    buffer_size_ = want;
  }
  return util::ok_status();
}

util::Status SequentialReader::skip(std::uint64_t count) {
  if (count > remaining()) return util::fail("Unexpected end of the central directory");
  position_ += count;
  return util::ok_status();
}

}  // namespace launcher::zip
