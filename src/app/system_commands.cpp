/*
 * Each query answers with compact JSON text: null for no result, a string quoted by json::quote,
 * or the total and free object. A platform failure becomes the command's error through failure_of.
 */
#include "app/system_commands.h"

#include "json/writer.h"
#include "log/logger.h"
#include "platform/volume_space.h"

namespace launcher::app {

command::CommandOutcome open_url(command::AppHandle& app, const std::string& url) {
  util::Status opened = app.open_url(url);
  if (!opened) return util::failure_of(opened);
  return std::string("null");
}

command::CommandOutcome choose_install_path(command::AppHandle& app) {
  std::optional<std::string> folder = app.pick_folder();
  // A cancelled picker is not an error; it answers null.
  if (!folder) return std::string("null");
  return json::quote(*folder);
}

command::CommandOutcome get_disk_info(const std::string& path) {
  auto space = platform::volume_space_of_path(path);
  if (!space) return util::failure_of(space);
  return disk_info_response(space->total_bytes, space->free_bytes);
}

command::CommandOutcome get_log_dir() {
  std::optional<std::string> folder = log::log_dir();
  if (!folder) return util::fail("无法获取日志目录");
  return json::quote(*folder);
}

// For example, total 500 and free 120 give {"total":500,"free":120}.
std::string disk_info_response(std::uint64_t total, std::uint64_t free) {
  json::Writer writer;
  writer.begin_object().key("total").u64(total).key("free").u64(free).end_object();
  return writer.take();
}

}  // namespace launcher::app
