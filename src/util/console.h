#pragma once
// Console output that never fails its caller. The program's lines on standard
// output and standard error may reach nothing at all (no console, or a pipe
// whose reader has gone); a failed write is ignored, and a broken pipe does not
// end the process.

#include <cstdio>
#include <string_view>

namespace launcher::util {

// Writes the text in one piece (lines of other threads fall before or after it,
// never inside) and flushes the stream.
void write_console(std::FILE* stream, std::string_view text);

}  // namespace launcher::util
