/*
 * Reads accessible trees through libatspi for tests. read scans the desktop's applications and
 * picks the one that owns a window with the given title. It flattens that window, or every window
 * of that application, into Seen records in depth-first order. Each record keeps a reference to
 * its object in held_, so act can later run the object's action. References from one read stay
 * alive until the next read or until destruction, and both drop them first.
 */
#include "app/testing/atspi_reader.h"

namespace qs::app::testing {

namespace {

// Copies the accessible's name and frees the GLib string; a missing name yields "".
std::string nameOf(AtspiAccessible* a) {
  gchar* n = atspi_accessible_get_name(a, nullptr);
  std::string s = n ? n : "";
  g_free(n);
  return s;
}

}  // namespace

AccessibleReader::AccessibleReader() {
  atspi_init();
}

AccessibleReader::~AccessibleReader() {
  release();
}

std::vector<Seen> AccessibleReader::read(const std::string& title, bool everything) {
  // The previous read's references are dropped here, so Seen objects kept from an earlier read
  // must not be passed to act after this call.
  release();
  std::vector<Seen> out;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  for (gint i = 0; i < atspi_accessible_get_child_count(desktop, nullptr); ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    std::vector<AtspiAccessible*> wins;
    // An application counts as ours when any one of its windows has the title. All windows are
    // gathered first because the choice of which to walk depends on that whole scan.
    bool ours = false;
    for (gint j = 0; j < atspi_accessible_get_child_count(app, nullptr); ++j) {
      AtspiAccessible* win = atspi_accessible_get_child_at_index(app, j, nullptr);
      if (!win) continue;
      if (nameOf(win) == title) ours = true;
      wins.push_back(win);
    }
    for (auto* win : wins) {
      // With everything false only windows bearing the title are walked; with it true every window
      // of that application is walked too. Each window reference is released whether walked or
      // not.
      if (ours && (everything || nameOf(win) == title)) {
        // What was cached from an earlier read (or its events) is asked again.
        atspi_accessible_clear_cache(win);
        walk(win, out);
      }
      g_object_unref(win);
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return out;
}

const Seen* AccessibleReader::find(const std::vector<Seen>& all, const std::string& role,
                                   const std::string& name) {
  for (const Seen& s : all)
    if (s.role == role && s.name == name) return &s;
  return nullptr;
}

bool AccessibleReader::act(const Seen& s) {
  // Only action 0 is run; an object without the action interface yields false.
  AtspiAction* a = atspi_accessible_get_action_iface(s.obj);
  if (!a) return false;
  bool ok = atspi_action_do_action(a, 0, nullptr);
  g_object_unref(a);
  return ok;
}

// Records the object before its children, which gives tree (pre-)order. The extra reference taken
// below is what keeps s.obj valid after the caller unrefs the child.
void AccessibleReader::walk(AtspiAccessible* a, std::vector<Seen>& out) {
  Seen s;
  s.name = nameOf(a);
  gchar* r = atspi_accessible_get_role_name(a, nullptr);
  s.role = r ? r : "";
  g_free(r);
  if (AtspiStateSet* st = atspi_accessible_get_state_set(a)) {
    s.selected = atspi_state_set_contains(st, ATSPI_STATE_SELECTED);
    s.checked = atspi_state_set_contains(st, ATSPI_STATE_CHECKED);
    s.focused = atspi_state_set_contains(st, ATSPI_STATE_FOCUSED);
    s.showing = atspi_state_set_contains(st, ATSPI_STATE_SHOWING);
    g_object_unref(st);
  }
  s.obj = a;
  g_object_ref(a);
  held_.push_back(a);
  out.push_back(s);
  gint n = atspi_accessible_get_child_count(a, nullptr);
  // At most 2000 children per object are visited.
  for (gint i = 0; i < n && i < 2000; ++i) {
    AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, nullptr);
    if (!c) continue;
    walk(c, out);
    g_object_unref(c);
  }
}

void AccessibleReader::release() {
  for (auto* a : held_) g_object_unref(a);
  held_.clear();
}

// Each line reads role 'name', then whichever of selected, checked and focused are set; showing is
// not printed.
std::string Dump(const std::vector<Seen>& all) {
  std::string s;
  for (const Seen& e : all)
    s += e.role + " '" + e.name + "'" + (e.selected ? " selected" : "") + (e.checked ? " checked" : "") +
         (e.focused ? " focused" : "") + "\n";
  return s;
}

}  // namespace qs::app::testing
