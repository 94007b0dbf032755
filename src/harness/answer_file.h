#pragma once
// The harness's output file: one JSON object a line, written whole and flushed
// at once, in the order the native side produced them.

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace launcher::harness {

class AnswerFile {
 public:
  // The file is created or emptied; "-" is standard output.
  explicit AnswerFile(const std::string& path);
  ~AnswerFile();
  AnswerFile(const AnswerFile&) = delete;
  AnswerFile& operator=(const AnswerFile&) = delete;

  bool is_open() const { return file_ != nullptr; }

  // {"id":ID,"ok":VALUE}; id_json and value_json are compact JSON texts.
  void write_ok(std::string_view id_json, std::string_view value_json);
  // {"id":ID,"err":"TEXT"}
  void write_err(std::string_view id_json, std::string_view text);
  // {"event":"NAME","payload":VALUE}
  void write_event(std::string_view name, std::string_view payload_json);

 private:
  void write_line(const std::string& line);

  std::mutex mutex_;
  std::FILE* file_;
};

}  // namespace launcher::harness
