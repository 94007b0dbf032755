#include "app/command_table.h"

namespace launcher::app {

const CommandEntry* find_command(std::string_view name) {
  // Exact bytes: no case folding, no trimming, no prefixes.
  for (const CommandEntry& entry : command_table()) {
    if (entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace launcher::app
