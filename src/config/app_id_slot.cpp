// The slot lives alone in this file so that no code that reads it can see its
// content at build time; the packaging step rewrites it in the built file.

#include "config/app_id.h"

namespace launcher::config {

[[gnu::used]] const unsigned char APP_ID_SLOT[kAppIdSlotSize] = "__APP_ID_PLACEHOLDER__";

}  // namespace launcher::config
