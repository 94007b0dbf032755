#pragma once
// Sets (or removes) an environment variable for the life of the object and
// puts the old value back afterwards. For tests that run one at a time in
// their process (no other thread reads the environment meanwhile).

#include <optional>
#include <string>

namespace launcher::testing {

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace launcher::testing
