#include "installer/entry_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "installer/execute_bits.h"
#include "installer/failure_texts.h"
#include "util/text.h"

namespace launcher::installer {
namespace {

// Creates the target file for writing. O_NOFOLLOW keeps a link in its place
// from leading the data elsewhere.
util::Result<int> create_output(const std::filesystem::path& path, unsigned mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, mode);
  if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), kFlags, mode);
  if (fd < 0) return util::fail(util::os_error_text(errno));
  return fd;
}

// The mode to create the file with, before the umask. `head` is the beginning
// of the content (the reader's first piece).
unsigned file_mode(const zip::Entry& entry, std::span<const std::byte> head) {
  if (!entry.unix_mode) return starts_like_program(head) ? 0777 : 0666;
  if (entry.is_symlink()) return 0666;
  return 0666 | (*entry.unix_mode & 0111u);
}

util::Status write_all(int fd, std::span<const std::byte> data) {
  const auto* p = reinterpret_cast<const char*>(data.data());
  std::size_t left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return util::fail(util::os_error_text(errno));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return util::ok_status();
}

// The output file, created when the first piece of content arrives, so that its
// mode can depend on how the content begins.
class OutputFile {
 public:
  OutputFile(const zip::Entry& entry, const std::filesystem::path& target) : entry_(entry), target_(target) {}
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  util::Status write(std::span<const std::byte> data) {
    if (fd_ < 0) {
      auto fd = create_output(target_, file_mode(entry_, data));
      if (!fd) return util::failure_of(fd);
      fd_ = *fd;
    }
    return write_all(fd_, data);
  }

  // Creates the file if no content came (an empty entry), then closes it.
  util::Status close() {
    if (util::Status made = write({}); !made) return made;
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return util::fail(util::os_error_text(errno));
    return util::ok_status();
  }

 private:
  const zip::Entry& entry_;
  const std::filesystem::path& target_;
  int fd_ = -1;
};

}  // namespace

util::Status write_entry_file(zip::Archive& archive, std::size_t index, const std::filesystem::path& target) {
  const zip::Entry& entry = archive.entry(index);
  OutputFile file(entry, target);
  util::Status written =
      archive.read_entry(index, [&file](std::span<const std::byte> data) { return file.write(data); });
  if (written) written = file.close();
  if (!written) return entry_failure(entry.name, written.error());
  return util::ok_status();
}

}  // namespace launcher::installer
