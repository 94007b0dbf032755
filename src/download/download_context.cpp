#include "download/download_context.h"

#include "download/package_file.h"

namespace launcher::download {

util::Status save_download_meta(const DownloadContext& context) {
  // The lock is held across the flush and the write, so two saves never
  // interleave, a transfer's result waits until the file holds a consistent
  // copy, and every byte the plan records is on the disk before the plan is.
  std::lock_guard lock(context.meta->mutex);
  if (context.meta->keeps_no_resume_file()) return util::ok_status();
  if (util::Status flushed = flush_package_file(context.zip_path); !flushed) return flushed;
  util::Status written = write_download_meta_file(context.meta_path, context.meta->plan);
  if (written) ++context.meta->writes;
  return written;
}

util::Status save_active_download(runtime::Slot<DownloadContext>& active_download) {
  std::optional<DownloadContext> context;
  {
    std::lock_guard lock(active_download.mutex);
    context = active_download.value;
  }
  // The slot is not held across the flush: a command waiting for it must not
  // wait for the disk.
  return context ? save_download_meta(*context) : util::ok_status();
}

void discard_download_plan(const DownloadContext& context) {
  std::lock_guard lock(context.meta->mutex);
  context.meta->resume_file = SharedPlan::ResumeFile::Discarded;
  std::error_code ignored;
  std::filesystem::remove(context.meta_path, ignored);
}

}  // namespace launcher::download
