#include "config/app_id.h"

#include <algorithm>

#include "log/logger.h"
#include "util/text.h"

namespace launcher::config {
namespace {

// The placeholder in two pieces: spelled whole, it would stand in the built
// file a second time, and a packaging step searching for it could hit this copy.
constexpr std::string_view kPlaceholderHead = "__APP_ID_";
constexpr std::string_view kPlaceholderTail = "PLACEHOLDER__";
constexpr std::size_t kPlaceholderSize = kPlaceholderHead.size() + kPlaceholderTail.size();

bool starts_with_placeholder(std::string_view text) {
  return text.size() >= kPlaceholderSize && text.substr(0, kPlaceholderHead.size()) == kPlaceholderHead &&
         text.substr(kPlaceholderHead.size(), kPlaceholderTail.size()) == kPlaceholderTail;
}

bool is_five_digits(std::string_view text) {
  return text.size() == 5 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string read_app_id() {
  // Byte by byte through a volatile pointer: every read comes from the image in
  // memory, so the compiler can never replace the slot by what it held at build time.
  const volatile unsigned char* slot = APP_ID_SLOT;
  std::array<unsigned char, kAppIdSlotSize> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = slot[i];
  return app_id_from_slot(bytes);
}

std::string app_id_from_slot(const std::array<unsigned char, kAppIdSlotSize>& slot) {
  const auto* first = reinterpret_cast<const char*>(slot.data());
  const char* end = std::find(first, first + slot.size(), '\0');
  std::string text = util::utf8_lossy(std::string_view(first, static_cast<std::size_t>(end - first)));

  if (starts_with_placeholder(text)) {
    log::log_message(log::LogLevel::Info, "config",
                     "app_id 未被替换（开发模式），使用测试 ID " + std::string(TEST_APP_ID));
    return std::string(TEST_APP_ID);
  }
  if (is_five_digits(text)) {
    log::log_message(log::LogLevel::Info, "config", "解析 app_id: " + text);
    return text;
  }
  log::log_message(log::LogLevel::Error, "config",
                   "注入槽内容非法（应为 5 位纯数字），实际: " + util::debug_quote(text) + "，回退到测试 ID " +
                       std::string(TEST_APP_ID));
  return std::string(TEST_APP_ID);
}

}  // namespace launcher::config
