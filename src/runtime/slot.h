#pragma once
// A shared slot: one optional record behind its own lock. Holders keep the
// shared reference as long as they need the slot.

#include <memory>
#include <mutex>
#include <optional>

namespace launcher::runtime {

template <class T>
struct Slot {
  std::mutex mutex;
  std::optional<T> value;
};

template <class T>
using SharedSlot = std::shared_ptr<Slot<T>>;

template <class T>
SharedSlot<T> make_slot() {
  return std::make_shared<Slot<T>>();
}

}  // namespace launcher::runtime
