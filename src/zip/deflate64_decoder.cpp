// Deflate64 (method 9): our own inflater in its 64 KiB window mode.
#include "zip/inflate64.h"
#include "zip/method_decoders.h"

namespace launcher::zip {

util::Status decode_deflate64(EntryInput& in, EntryOutput& out) { return inflate(in, out, InflateVariant::deflate64); }

}  // namespace launcher::zip
