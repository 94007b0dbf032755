#include "download/download_commands.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include "config/load_config.h"
#include "config/package_file_name.h"
#include "download/download_client.h"
#include "download/download_loop.h"
#include "download/download_slot.h"
#include "download/package_file.h"
#include "download/package_plan.h"
#include "platform/regular_file.h"
#include "platform/volume_space.h"
#include "util/path_check.h"
#include "util/text.h"

namespace launcher::download {
namespace {

constexpr auto PAUSE_SAVE_DELAY = std::chrono::milliseconds(200);
const std::string kNull = "null";

bool entry_exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

// A resume file longer than any plan for a package this volume could hold was
// not written by the engine: it is stale, and reading it would only cost time
// and memory.
bool longer_than_any_plan(const std::filesystem::path& meta_path) {
  std::error_code ec;
  const std::uintmax_t length = std::filesystem::file_size(meta_path, ec);
  if (ec) return false;  // the reading reports what is wrong
  auto space = platform::volume_space_of_path(meta_path.parent_path().string());
  return space && length > longest_resume_file(space->total_bytes);
}

// The plan to work from. A resume file for this URL is trusted without a size
// request when it is well formed. Otherwise the server is asked first, and
// nothing is deleted before it has answered: a saved plan whose package it still
// describes (a signed URL with a new token) is kept under the new URL; any other
// (a new version, a stale or hand-edited file) is dropped with the bytes it
// described, and a fresh plan is made. A resume file that is no plan at all
// (damaged) is set aside at once.
util::Result<DownloadMeta> plan_download(const std::string& request_url, const std::filesystem::path& zip_path,
                                         const std::filesystem::path& meta_path) {
  std::optional<DownloadMeta> saved;
  bool resume_file = entry_exists(meta_path);
  if (resume_file && !longer_than_any_plan(meta_path)) {
    auto loaded = read_resume_file(meta_path);
    if (!loaded) return util::failure_of(loaded);
    if (!loaded->plan) {
      util::Status set_aside = set_aside_damaged_resume_file(meta_path, loaded->damage);
      if (!set_aside) return util::failure_of(set_aside);
      resume_file = false;
    } else if (is_well_formed_plan(*loaded->plan)) {
      if (loaded->plan->url == request_url) return std::move(*loaded->plan);
      saved = std::move(*loaded->plan);
    }
  }
  auto version = fetch_package_size(request_url);
  if (!version) return util::failure_of(version);
  if (saved && plan_fits_version(*saved, *version)) {
    adopt_version(*saved, request_url, *version);
    return std::move(*saved);
  }
  auto plan = plan_for_version(request_url, *version, zip_path);
  if (!plan) return plan;
  if (resume_file) {
    std::error_code ignored;
    std::filesystem::remove(zip_path, ignored);
    std::filesystem::remove(meta_path, ignored);
  }
  return plan;
}

}  // namespace

command::CommandOutcome start_download(std::shared_ptr<command::AppHandle> app, const std::string& install_path,
                                       runtime::Slot<config::GameConfig>& loaded_config,
                                       const SharedDownloadSlot& active_download) {
  util::Result<config::GameConfig> config = config::copy_loaded_config(loaded_config);
  if (!config) return util::failure_of(config);
  const std::string request_url = config->game.package_url;
  const std::string expected_sha256 = config->game.package_sha256;

  if (util::Status usable = util::check_path_text(install_path); !usable)
    return util::fail("创建安装目录失败: " + usable.error());
  const std::filesystem::path folder(install_path);
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return util::fail("创建安装目录失败: " + util::os_error_text(ec.value()));

  const std::filesystem::path zip_path = folder / config::kPackageFileName;
  const std::filesystem::path meta_path = meta_path_for(zip_path);
  for (const std::filesystem::path& path : {zip_path, meta_path}) {
    // Written through, a link would overwrite whatever file it names.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
      return util::fail(util::path_text(path.filename()) + ": a symbolic link, not written through");
    if (platform::is_special_file(path)) return util::fail(util::path_text(path.filename()) + ": not a regular file");
  }

  // No other loop of this slot may run while this download is prepared and begun:
  // an earlier one is stopped (its transfers dropped) before the plan is read, so
  // its last save is what this start continues from.
  std::shared_ptr<SlotLoops> loops = loops_of(active_download);
  std::lock_guard lifecycle(loops->lifecycle);
  stop_running_loops(*loops);

  auto plan = plan_download(request_url, zip_path, meta_path);
  if (!plan) return util::failure_of(plan);
  const bool fresh_plan = recorded_bytes(*plan) == 0;

  if (!entry_exists(zip_path)) {
    // The bytes the plan records went with the missing file: it is created at
    // full length and those chunks are fetched again.
    auto created = reconcile_package_file(zip_path, *plan);
    if (!created) return util::failure_of(created);
  } else if (fresh_plan) {
    // Nothing of the existing file is trusted by a fresh plan; it only has to
    // have the package's length, or its tail would spoil the digest.
    util::Status sized = set_package_file_length(zip_path, plan->total_size);
    if (!sized) return util::failure_of(sized);
  }

  const std::uint64_t sum = recorded_bytes(*plan);

  auto client = DownloadClient::create();
  if (!client) return util::failure_of(client);

  DownloadContext context;
  context.request_url = request_url;
  context.zip_path = zip_path;
  context.meta_path = meta_path;
  context.meta = std::make_shared<SharedPlan>();
  context.meta->plan = std::move(*plan);
  context.download_status = std::make_shared<std::atomic<DownloadStatus>>(DownloadStatus::Idle);
  context.downloaded_bytes = std::make_shared<std::atomic<std::uint64_t>>(sum);
  context.http_client = std::move(*client);
  context.expected_sha256 = expected_sha256;

  {
    std::lock_guard lock(active_download->mutex);
    active_download->value = context;
  }
  (void)claim_loop(*loops, context, false);
  spawn_download_loop(std::move(app), active_download, std::move(context));
  return kNull;
}

command::CommandOutcome pause_download(runtime::Slot<DownloadContext>& active_download) {
  {
    std::lock_guard lock(active_download.mutex);
    if (active_download.value) active_download.value->set_status(DownloadStatus::Paused);
  }
  std::this_thread::sleep_for(PAUSE_SAVE_DELAY);
  util::Status saved = save_active_download(active_download);
  if (!saved) return util::failure_of(saved);
  return kNull;
}

command::CommandOutcome resume_download(std::shared_ptr<command::AppHandle> app,
                                        const SharedDownloadSlot& active_download) {
  std::shared_ptr<SlotLoops> loops = loops_of(active_download);
  std::lock_guard lifecycle(loops->lifecycle);
  std::optional<DownloadContext> context;
  {
    std::lock_guard lock(active_download->mutex);
    if (!active_download->value) return kNull;  // a loop would end at once
    // A loop that still runs goes on; one that already decided to stop lets this
    // resume start a new one.
    if (claim_loop(*loops, *active_download->value, true)) context = *active_download->value;
  }
  if (context) spawn_download_loop(std::move(app), active_download, std::move(*context));
  return kNull;
}

command::CommandOutcome cancel_download(runtime::Slot<DownloadContext>& active_download) {
  std::lock_guard lock(active_download.mutex);
  if (active_download.value) {
    active_download.value->set_status(DownloadStatus::Cancelled);
    active_download.value.reset();
  }
  return kNull;
}

}  // namespace launcher::download
