#include "download/download_context.h"

namespace launcher {

Status save_download_meta(const DownloadContext& context) {
  // The lock is held across the write, so two saves never interleave and a
  // transfer's result waits until the file holds a consistent copy.
  std::lock_guard lock(context.meta->mutex);
  return write_download_meta_file(context.meta_path, context.meta->meta);
}

}  // namespace launcher
