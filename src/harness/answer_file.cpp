#include "harness/answer_file.h"

#include "json/writer.h"
#include "util/console.h"

namespace launcher::harness {

namespace {

// "-" is standard output, shared with the console lines; anything else is a
// file that is created or emptied.
std::FILE* open_output(const std::string& path) { return path == "-" ? stdout : std::fopen(path.c_str(), "w"); }

}  // namespace

AnswerFile::AnswerFile(const std::string& path) : file_(open_output(path)) {}

AnswerFile::~AnswerFile() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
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
  // The line and its line break in one piece: on standard output, the logger's
  // console lines from other threads then fall between lines, never inside one.
  std::lock_guard lock(mutex_);
  if (file_ == nullptr) return;
  util::write_console(file_, line + '\n');
}

}  // namespace launcher::harness
