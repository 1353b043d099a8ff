/*
 * Keeps per-identity slot maps between frames by stamping each access with the current frame
 * number, so sweep can drop every identity left unstamped.
 */
#include "toolkit/view/state_store.h"

namespace qs::ui {

StateStore::Entry& StateStore::entry(Id id) {
  Entry& e = map_[id];
  e.seen = frame_;
  return e;
}

void StateStore::erase(Id id, std::string_view slot) {
  auto it = map_.find(id);
  if (it == map_.end()) return;
  auto s = it->second.slots.find(slot);
  if (s != it->second.slots.end()) it->second.slots.erase(s);
}

void StateStore::touch(Id id) {
  auto it = map_.find(id);
  if (it != map_.end()) it->second.seen = frame_;
}

void StateStore::sweep() {
  // Anything not stamped since beginFrame raised frame_ is removed, together with all its slots.
  std::erase_if(map_, [this](const auto& kv) { return kv.second.seen != frame_; });
}

}  // namespace qs::ui
