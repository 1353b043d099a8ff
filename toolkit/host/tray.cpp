/*
 * Looks up tray menu entries depth first through submenus and implements the recorder's setters
 * and click on its stored menu; a setter does nothing for an unknown id.
 */
#include "toolkit/host/tray.h"

namespace qs::ui {

TrayEntry* findTrayEntry(std::vector<TrayEntry>& entries, const std::string& id) {
  for (auto& e : entries) {
    // An empty id never matches, so searching with an empty string finds nothing even among
    // entries without an id.
    if (!id.empty() && e.id == id) return &e;
    if (auto* c = findTrayEntry(e.children, id)) return c;
  }
  return nullptr;
}

namespace {
TrayEntry* findByLabel(std::vector<TrayEntry>& entries, const std::string& label) {
  for (auto& e : entries) {
    // Separators are skipped so a label search never lands on one.
    if (e.kind != TrayKind::Separator && e.label == label) return &e;
    if (auto* c = findByLabel(e.children, label)) return c;
  }
  return nullptr;
}
}  // namespace

void TrayRecorder::setLabel(const std::string& id, const std::string& label) {
  if (auto* e = findTrayEntry(menu, id)) e->label = label;
}
void TrayRecorder::setEnabled(const std::string& id, bool enabled) {
  if (auto* e = findTrayEntry(menu, id)) e->enabled = enabled;
}
void TrayRecorder::setChecked(const std::string& id, bool checked) {
  if (auto* e = findTrayEntry(menu, id)) e->checked = checked;
}
void TrayRecorder::setAccel(const std::string& id, const std::string& accel) {
  if (auto* e = findTrayEntry(menu, id)) e->accel = accel;
}

bool TrayRecorder::click(const std::string& idOrLabel) {
  TrayEntry* e = findTrayEntry(menu, idOrLabel);
  // The id wins: an entry whose label equals another entry's id is found by label only when no id
  // matches.
  if (!e) e = findByLabel(menu, idOrLabel);
  if (!e || !e->enabled || e->kind == TrayKind::Separator || e->kind == TrayKind::Submenu) return false;
  // Check entries flip before the handler runs, so onClick sees the new state.
  if (e->kind == TrayKind::Check) e->checked = !e->checked;
  // The handler may rebuild the menu: run a copy.
  auto fn = e->onClick;
  if (fn) fn();
  return true;
}

}  // namespace qs::ui
