#pragma once
// The download's step-by-step lines on standard output and standard error,
// outside the log. Each line is written in one piece; a failed write is ignored.

#include <cstdio>
#include <string>

namespace launcher {

inline void console_line(std::FILE* stream, std::string text) {
  text.push_back('\n');
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace launcher
