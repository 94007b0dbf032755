#include "harness/answer_file.h"

#include "json/writer.h"

namespace launcher::harness {

AnswerFile::AnswerFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {}

AnswerFile::~AnswerFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void AnswerFile::write_ok(std::string_view id_json, std::string_view value_json) {
  json::Writer w;
  w.begin_object().key("id").raw(id_json).key("ok").raw(value_json).end_object();
  write_line(w.take());
}

void AnswerFile::write_err(std::string_view id_json, std::string_view text) {
  json::Writer w;
  w.begin_object().key("id").raw(id_json).key("err").string(text).end_object();
  write_line(w.take());
}

void AnswerFile::write_event(std::string_view name, std::string_view payload_json) {
  json::Writer w;
  w.begin_object().key("event").string(name).key("payload").raw(payload_json).end_object();
  write_line(w.take());
}

void AnswerFile::write_line(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  std::fflush(file_);
}

}  // namespace launcher::harness
