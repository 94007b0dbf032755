#pragma once
// Runs a liblzma decoder (raw LZMA1 or an XZ stream) over an entry's data.

#include <lzma.h>

#include "zip/entry_stream.h"

namespace launcher::zip {

// Decodes until the stream ends; `stream` must be initialised and is ended here.
util::Status pump_lzma(lzma_stream& stream, EntryInput& in, EntryOutput& out);

}  // namespace launcher::zip
