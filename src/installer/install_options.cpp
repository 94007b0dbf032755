#include "installer/install_options.h"

namespace launcher::installer {
namespace {

using T = InstallOptions;

json::Field<T> boolean_field(std::string_view name, bool T::*member) {
  return {name, true, [member](json::Reader& r, T& v) { v.*member = r.read_bool(); },
          [member](json::Writer& w, const T& v) { w.boolean(v.*member); }};
}

}  // namespace

const json::RecordSpec<InstallOptions>& install_options_spec() {
  static const json::RecordSpec<T> spec{"InstallOptions",
                                        {
                                            boolean_field("desktop_shortcut", &T::desktop_shortcut),
                                            boolean_field("start_menu_shortcut", &T::start_menu_shortcut),
                                            boolean_field("auto_start", &T::auto_start),
                                            boolean_field("launch_after_install", &T::launch_after_install),
                                        }};
  return spec;
}

}  // namespace launcher::installer
