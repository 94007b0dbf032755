/*
 * Sets how InstallOptions maps to JSON: four boolean fields, each under a key equal to its
 * member's name.
 */
#include "installer/install_options.h"

#include "json/fields.h"

namespace launcher::installer {

const json::RecordSpec<InstallOptions>& install_options_spec() {
  using T = InstallOptions;
  // Built once, on the first call, and returned by reference on every later call.
  static const json::RecordSpec<T> spec{"InstallOptions",
                                        {
                                            json::bool_field("desktop_shortcut", &T::desktop_shortcut),
                                            json::bool_field("start_menu_shortcut", &T::start_menu_shortcut),
                                            json::bool_field("auto_start", &T::auto_start),
                                            json::bool_field("launch_after_install", &T::launch_after_install),
                                        }};
  return spec;
}

}  // namespace launcher::installer
