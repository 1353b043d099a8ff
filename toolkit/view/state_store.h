// The per-window state store: everything the toolkit keeps between frames (hover and press
// feedback, animations, scroll offsets, carets, entered flags, widget records), by identity
// and slot name. An identity that no element and no state access used during a frame is
// dropped at the end of that frame, so a new key starts afresh. UI thread only.
#pragma once

#include <any>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "toolkit/view/element.h"

namespace qs::ui {

class StateStore {
 public:
  // The slot's record, created default-constructed on first use; marks the identity seen.
  template <class T>
  T& get(Id id, std::string_view slot) {
    Entry& e = entry(id);
    auto it = e.slots.find(slot);
    if (it == e.slots.end() || it->second.type() != typeid(T))
      it = e.slots.insert_or_assign(std::string(slot), std::any(T{})).first;
    return *std::any_cast<T>(&it->second);
  }
  // The slot's record or null; does not create it but marks the identity seen.
  template <class T>
  T* find(Id id, std::string_view slot) {
    auto it = map_.find(id);
    if (it == map_.end()) return nullptr;
    it->second.seen = frame_;
    auto s = it->second.slots.find(slot);
    return s == it->second.slots.end() ? nullptr : std::any_cast<T>(&s->second);
  }
  void erase(Id id, std::string_view slot);

  // Keeps an identity alive through this frame.
  void touch(Id id);
  bool has(Id id) const { return map_.count(id) != 0; }
  size_t size() const { return map_.size(); }

  void beginFrame() { ++frame_; }
  // Drops identities not seen since beginFrame.
  void sweep();

 private:
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Entry {
    std::unordered_map<std::string, std::any, Hash, std::equal_to<>> slots;
    uint64_t seen = 0;
  };
  Entry& entry(Id id);

  std::unordered_map<Id, Entry> map_;
  uint64_t frame_ = 1;
};

}  // namespace qs::ui
