// Stored (method 0): the data is the content; blocks go to the sink without a copy.
#include "zip/method_decoders.h"

namespace launcher::zip {

util::Status decode_stored(EntryInput& in, EntryOutput& out) {
  while (!in.exhausted()) {
    auto block = in.next();
    if (!block) return util::failure_of(block);
    if (util::Status written = out.write(*block); !written) return written;
  }
  return util::ok_status();
}

}  // namespace launcher::zip
