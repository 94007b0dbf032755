#include "app/system_commands.h"

#include "json/writer.h"
#include "log/logger.h"
#include "platform/volume_space.h"

namespace launcher {

CommandOutcome open_url(AppHandle& app, const std::string& url) {
  Status opened = app.open_url(url);
  if (!opened) return failure_of(opened);
  return std::string("null");
}

CommandOutcome choose_install_path(AppHandle& app) {
  std::optional<std::string> folder = app.pick_folder();
  if (!folder) return std::string("null");
  return json::quote(*folder);
}

CommandOutcome get_disk_info(const std::string& path) {
  auto space = platform::volume_space_of_path(path);
  if (!space) return failure_of(space);
  return disk_info_response(space->total_bytes, space->free_bytes);
}

CommandOutcome get_log_dir() {
  std::optional<std::string> folder = log_dir();
  if (!folder) return fail("无法获取日志目录");
  return json::quote(*folder);
}

std::string disk_info_response(std::uint64_t total, std::uint64_t free) {
  json::Writer writer;
  writer.begin_object().key("total").u64(total).key("free").u64(free).end_object();
  return writer.take();
}

}  // namespace launcher
