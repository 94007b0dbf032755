#pragma once
// The application handle without a window: events go to the answer file, there
// is no window "main", the folder picker is always cancelled and URLs are
// printed to standard error instead of being opened.

#include <memory>

#include "command/app_handle.h"
#include "harness/answer_file.h"

namespace launcher::harness {

class HeadlessApp : public command::AppHandle {
 public:
  explicit HeadlessApp(std::shared_ptr<AnswerFile> out) : out_(std::move(out)) {}

  util::Status emit(std::string_view event, std::string payload_json) override;
  std::shared_ptr<command::Window> window(std::string_view label) override;
  util::Status open_url(const std::string& url) override;
  std::optional<std::string> pick_folder() override;

 private:
  std::shared_ptr<AnswerFile> out_;
};

}  // namespace launcher::harness
