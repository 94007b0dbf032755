#pragma once
// The slot's placeholder, put together at run time: spelled whole here, it would
// stand a second time in the test binaries that are searched for it.

#include <string>

namespace launcher::testing {

inline std::string placeholder_text() {
  std::string text = "__APP_ID_";
  text += "PLACEHOLDER__";
  return text;
}

}  // namespace launcher::testing
