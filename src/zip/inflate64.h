#pragma once
// Our own streaming inflater for Deflate64 ("enhanced Deflate"), which no system
// library decodes. It is Deflate with a 64 KiB window, length code 285 meaning base 3
// with 16 extra bits, and distance codes 30 and 31 (bases 32769 and 49153, 14 extra
// bits). The plain Deflate variant exists so the decoder can be checked against zlib.

#include "zip/entry_stream.h"

namespace launcher::zip {

enum class InflateVariant { deflate, deflate64 };

// Decodes one complete stream (up to its final block) from `in` into `out`.
util::Status inflate(EntryInput& in, EntryOutput& out, InflateVariant variant);

}  // namespace launcher::zip
